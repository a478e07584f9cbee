// SPDX-License-Identifier: MIT
// The live page's event stream: every open tab is a client with a queue of
// server-sent-event frames of its own. Producers (the container's thread, the
// library's worker inside the send callback) only append under a short lock
// and never wait for a network write; each client's own HTTP thread takes its
// frames. A client whose queue grows past its bound (a tab that stopped
// reading) is dropped, so it can neither block the queue nor cost the other
// tabs a message; its page reconnects and starts afresh.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class EventHub {
public:
    struct Client {
        std::string instance;
        std::string address;  // the peer's
        std::deque<std::string> frames;
        std::size_t queuedBytes = 0;
        bool dropped = false;
    };

    EventHub(std::size_t maxClients, std::size_t maxQueuedBytes, std::size_t historyFrames,
             std::size_t maxClientsPerAddress = static_cast<std::size_t>(-1));

    // A new client whose queue starts with the kept history; null when the hub
    // is full (in all, or for that address) or closed.
    [[nodiscard]] std::shared_ptr<Client> connect(const std::string& instance, const std::string& address = {});
    void disconnect(const std::shared_ptr<Client>& client);
    // Stops the client's stream after what is already queued.
    void drop(const std::shared_ptr<Client>& client);

    // One frame for every client; kept frames are also replayed to clients that connect later.
    void broadcast(std::string_view event, std::string_view json, bool keep = false);
    void send(const std::shared_ptr<Client>& client, std::string_view event, std::string_view json);

    // Moves the client's queued frames into `out`, waiting up to the timeout for
    // one. False when the client was dropped, or the hub closed and nothing is left.
    [[nodiscard]] bool next(const std::shared_ptr<Client>& client, std::string& out, std::chrono::milliseconds timeout);

    // Lets every client take what is queued, then ends the streams; refuses new clients.
    void close();
    [[nodiscard]] std::size_t clients() const;
    // After close(): waits until every stream has ended (or the timeout passed).
    void waitUntilEmpty(std::chrono::milliseconds timeout);

private:
    void push(Client& client, const std::string& frame);

    const std::size_t maxClients_;
    const std::size_t maxQueuedBytes_;
    const std::size_t historyFrames_;
    const std::size_t maxClientsPerAddress_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::shared_ptr<Client>> clients_;
    std::deque<std::string> history_;
    bool closed_ = false;
};

// A JSON string literal for UTF-8 text (quotes included).
[[nodiscard]] std::string jsonString(std::string_view text);

}  // namespace host
