// SPDX-License-Identifier: MIT
// The live server's front door. A thread-per-connection server lets a client
// that sends its request a byte at a time hold a thread for as long as it
// likes, and a handful of such clients stall everyone. Here one thread
// watches every open connection until its request has arrived whole (the
// headers within a deadline, then the body they announce) and only then hands
// it to a worker; between requests a kept-alive connection goes back to that
// thread. A fixed pool of workers runs the requests; complete requests beyond
// it wait in a bounded queue. Past that queue, or past the limits on open
// connections (in all, and from one address), a connection is answered 503 at
// once without ever reaching a worker.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace host {

struct GateLimits {
    std::chrono::milliseconds headerTimeout{
        3000};  // a new connection's request, or a request's first byte to its last header
    std::size_t workers = 24;
    std::size_t queuedRequests = 64;  // complete requests waiting for a worker
    std::size_t connections = 256;    // open at once, in all
    std::size_t connectionsPerAddress = 128;
    std::size_t maxHeaderBytes = 16 * 1024;
    std::size_t maxBodyBytes = 16 * 1024;
};

// How far the bytes received so far make a request.
struct RequestCheck {
    enum class Kind { Incomplete, Complete, Refused } kind = Kind::Incomplete;
    int status = 0;  // Refused: the answer (400, 411, 413, 431)
    const char* reason = "";
};
[[nodiscard]] RequestCheck checkRequest(std::string_view received, std::size_t maxHeaderBytes,
                                        std::size_t maxBodyBytes);

class GatedServer final : public httplib::Server {
public:
    explicit GatedServer(const GateLimits& limits);
    ~GatedServer() override;
    GatedServer(const GatedServer&) = delete;
    GatedServer& operator=(const GatedServer&) = delete;

    // As the library's, with room in the listening backlog for a burst of connections.
    bool bind_to_port(const std::string& host, int port, int socket_flags = 0);
    int bind_to_any_port(const std::string& host, int socket_flags = 0);

    class Gate;

private:
    // Called by the listening loop with each accepted socket: hands it to the gate.
    bool process_and_close_socket(socket_t sock) override;

    const GateLimits limits_;
    std::unique_ptr<Gate> gate_;
};

}  // namespace host
