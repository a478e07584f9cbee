// SPDX-License-Identifier: MIT
// The live server's front door; see http_gate.h.
//
// Threads. The listening loop (httplib's) only passes each accepted socket on.
// The gate thread owns every connection that is not in a worker's hands: it
// reads requests, enforces the deadlines and the limits, answers refusals and
// closes sockets, so the counts per address are its alone. A worker takes a
// complete request, runs it through the server's routing and gives the
// connection back, to be kept alive or closed by the gate.
#include "http_gate.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a refused connection may go on sending before it is closed: long
// enough for its client to read the answer rather than meet a reset.
constexpr auto kLinger = 500ms;
// Refused connections linger within this many beyond the limit; past it a new one is closed unanswered.
constexpr std::size_t kRefusalSlack = 32;

// Header names and the few values read here are ASCII words, compared without case.
bool sameWord(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

RequestCheck refused(int status, const char* reason) {
    return {RequestCheck::Kind::Refused, status, reason};
}

const char* statusText(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        default: return "Service Unavailable";
    }
}

// The gate's own answers, with the headers every answer of this server carries.
std::string answer(int status, const char* reason) {
    std::string body = "{\"error\":\"";
    body += reason;  // plain words of this file, nothing to escape
    body += "\"}";
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) + "\r\n";
    out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    out += "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\n";
    if (status == 503) out += "Retry-After: 1\r\n";
    return out + "\r\n" + body;
}

bool numericAddress(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    else
        return false;
    char text[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return false;
    ip = text;
    return true;
}

void peerOf(int fd, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        (void)numericAddress(address, length, ip, port);
}

void localOf(int fd, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        (void)numericAddress(address, length, ip, port);
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, remainingMs(deadline));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

std::chrono::microseconds duration(time_t sec, time_t usec) {
    return std::chrono::seconds(sec) + std::chrono::microseconds(usec);
}

}  // namespace

RequestCheck checkRequest(std::string_view received, std::size_t maxHeaderBytes, std::size_t maxBodyBytes) {
    const auto end = received.find("\r\n\r\n");
    if (end == std::string_view::npos || end + 4 > maxHeaderBytes) {
        if (received.size() >= maxHeaderBytes) return refused(431, "the request headers are too large");
        return {};
    }
    const std::string_view head = received.substr(0, end);
    auto at = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, at);
    const std::string_view method = requestLine.substr(0, requestLine.find(' '));
    bool hasLength = false;
    bool expectContinue = false;
    std::size_t length = 0;
    while (at != std::string_view::npos) {
        const auto start = at + 2;
        at = head.find("\r\n", start);
        const std::string_view line =
            head.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        // A chunked body has no length to wait for, and the pages never send one.
        if (sameWord(name, "Transfer-Encoding")) return refused(411, "a request body needs a Content-Length");
        if (sameWord(name, "Expect")) expectContinue = sameWord(value, "100-continue");
        if (!sameWord(name, "Content-Length")) continue;
        if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string_view::npos)
            return refused(400, "the Content-Length is not a number");
        const std::size_t n = std::stoul(std::string(value));
        if (hasLength && n != length) return refused(400, "the request has two Content-Lengths");
        hasLength = true;
        length = n;
    }
    if (!hasLength) {
        // The server would read such a body until the connection ends.
        if (method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI")
            return refused(411, "a request body needs a Content-Length");
        return {RequestCheck::Kind::Complete};
    }
    if (length > maxBodyBytes) return refused(413, "the request body is too large");
    // A client that waits for "100 Continue" sends its body only once a worker answers.
    if (expectContinue || received.size() - (end + 4) >= length) return {RequestCheck::Kind::Complete};
    return {};
}

// One client connection and what has been read of its next request.
struct Connection {
    int fd = -1;
    std::string address;
    std::string buffer;
    Clock::time_point deadline;
    bool started = true;    // bytes of the current request have arrived (or it is a new connection)
    bool refusing = false;  // answered and half-closed: what still arrives is thrown away
    bool keep = false;      // back from a worker: keep it for the next request
    std::size_t requestsLeft = 0;
};

// What a worker's request reads and writes: first the bytes the gate already
// read, then the socket, with the server's timeouts.
class GateStream final : public httplib::Stream {
public:
    GateStream(Connection& c, std::chrono::microseconds readTimeout, std::chrono::microseconds writeTimeout,
               Clock::time_point readDeadline)
        : c_(c), readTimeout_(readTimeout), writeTimeout_(writeTimeout), readDeadline_(readDeadline) {}

    bool is_readable() const override { return offset_ < c_.buffer.size() || waitFor(c_.fd, POLLIN, readBy()); }
    bool is_writable() const override { return waitFor(c_.fd, POLLOUT, Clock::now() + writeTimeout_) && alive(); }

    ssize_t read(char* ptr, size_t size) override {
        if (offset_ < c_.buffer.size()) {
            const std::size_t n = std::min(size, c_.buffer.size() - offset_);
            std::memcpy(ptr, c_.buffer.data() + offset_, n);
            offset_ += n;
            return static_cast<ssize_t>(n);
        }
        // Beyond what the gate checked (a body sent after "100 Continue"): as long as the gate would wait.
        for (;;) {
            if (!waitFor(c_.fd, POLLIN, readBy())) return -1;
            const ssize_t n = recv(c_.fd, ptr, size, 0);
            if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return n;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        const auto deadline = Clock::now() + writeTimeout_;
        for (;;) {
            const ssize_t n = send(c_.fd, ptr, size, MSG_NOSIGNAL);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN || !waitFor(c_.fd, POLLOUT, deadline)) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { peerOf(c_.fd, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { localOf(c_.fd, ip, port); }
    socket_t socket() const override { return c_.fd; }

    // What the request left unread stays for the next one.
    void keepRest() { c_.buffer.erase(0, offset_); }

private:
    Clock::time_point readBy() const { return std::min(readDeadline_, Clock::now() + readTimeout_); }
    bool alive() const {
        pollfd p{c_.fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 0) return true;
        char byte = 0;
        return recv(c_.fd, &byte, 1, MSG_PEEK) > 0;
    }

    Connection& c_;
    std::size_t offset_ = 0;
    const std::chrono::microseconds readTimeout_;
    const std::chrono::microseconds writeTimeout_;
    const Clock::time_point readDeadline_;
};

class GatedServer::Gate {
public:
    Gate(GatedServer& server, const GateLimits& limits) : server_(server), limits_(limits) {}
    ~Gate() { stop(); }

    void start() {
        std::lock_guard lock(mutex_);
        if (running_) return;
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        running_ = true;
        stopping_ = false;
        watcherStops_ = false;
        watcher_ = std::thread([this] { watch(); });
        for (std::size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
    }

    // Lets the workers finish their requests, then closes every connection.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (!running_) return;
            stopping_ = true;
        }
        workToDo_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
        {
            std::lock_guard lock(mutex_);
            watcherStops_ = true;
        }
        poke();
        watcher_.join();
        std::lock_guard lock(mutex_);
        running_ = false;
        close(wake_);
        wake_ = -1;
    }

    // From the listening loop.
    void admit(int fd) {
        {
            std::lock_guard lock(mutex_);
            if (!running_ || stopping_) {
                close(fd);
                return;
            }
            arrived_.push_back(fd);
        }
        poke();
    }

private:
    void poke() {
        const std::uint64_t one = 1;
        if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
    }

    // The gate thread.
    void watch() {
        std::vector<Connection> open;
        std::vector<pollfd> polled;
        for (;;) {
            std::vector<int> arrived;
            std::vector<Connection> back;
            {
                std::lock_guard lock(mutex_);
                if (watcherStops_) break;
                arrived.swap(arrived_);
                back.swap(returned_);
            }
            for (const int fd : arrived) accept(fd, open);
            for (Connection& c : back) resume(std::move(c), open);

            polled.assign(1, pollfd{wake_, POLLIN, 0});
            auto next = Clock::time_point::max();
            for (const Connection& c : open) {
                polled.push_back(pollfd{c.fd, POLLIN, 0});
                next = std::min(next, c.deadline);
            }
            const int timeout = next == Clock::time_point::max() ? -1 : remainingMs(next) + 1;
            if (poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;
            if (polled[0].revents) {
                std::uint64_t count = 0;
                (void)!::read(wake_, &count, sizeof count);
            }

            const auto now = Clock::now();
            std::vector<Connection> still;
            still.reserve(open.size());
            for (std::size_t i = 0; i < open.size(); ++i) {
                Connection& c = open[i];
                if (polled[i + 1].revents && !receive(c)) {
                    finish(c);
                    continue;
                }
                if (c.fd < 0) continue;  // with the workers now
                if (now >= c.deadline) {
                    if (c.started && !c.refusing && !c.buffer.empty()) {
                        refuse(c, 408, "the request did not arrive in time");
                        still.push_back(std::move(c));
                    } else {
                        finish(c);
                    }
                    continue;
                }
                still.push_back(std::move(c));
            }
            open.swap(still);
        }
        for (Connection& c : open) finish(c);
        std::lock_guard lock(mutex_);
        for (Connection& c : ready_) finish(c);
        ready_.clear();
        for (Connection& c : returned_) finish(c);
        returned_.clear();
        for (const int fd : arrived_) close(fd);
        arrived_.clear();
    }

    void accept(int fd, std::vector<Connection>& open) {
        Connection c;
        c.fd = fd;
        int port = 0;
        peerOf(fd, c.address, port);
        (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        c.deadline = Clock::now() + limits_.headerTimeout;
        c.requestsLeft = std::max<std::size_t>(server_.keep_alive_max_count_, 1);
        if (total_ >= limits_.connections + kRefusalSlack) {
            close(fd);
            return;
        }
        count(c, +1);
        if (total_ > limits_.connections)
            refuse(c, 503, "too many open connections");
        else if (perAddress_[c.address] > limits_.connectionsPerAddress)
            refuse(c, 503, "too many open connections from this address");
        open.push_back(std::move(c));
    }

    // A connection back from a worker.
    void resume(Connection c, std::vector<Connection>& open) {
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            stopping = stopping_;
        }
        if (!c.keep || stopping) return finish(c);
        c.keep = false;
        c.started = !c.buffer.empty();
        c.deadline = Clock::now() + (c.started ? limits_.headerTimeout
                                               : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::seconds(server_.keep_alive_timeout_sec_)));
        // A request sent right behind the last one may be whole already.
        if (c.started) judge(c);
        if (c.fd >= 0) open.push_back(std::move(c));
    }

    // Reads what arrived. False when the connection is to be closed now.
    bool receive(Connection& c) {
        char chunk[4096];
        const std::size_t cap = limits_.maxHeaderBytes + limits_.maxBodyBytes;
        bool ended = false;
        for (;;) {
            const std::size_t room = c.refusing ? sizeof chunk : std::min(sizeof chunk, cap - c.buffer.size());
            if (room == 0) break;
            const ssize_t n = recv(c.fd, chunk, room, 0);
            if (n == 0) {
                ended = true;
                break;
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) break;
                return false;
            }
            if (c.refusing) continue;
            if (!c.started) {
                c.started = true;
                c.deadline = Clock::now() + limits_.headerTimeout;
            }
            c.buffer.append(chunk, static_cast<std::size_t>(n));
        }
        if (c.refusing) return !ended;
        // A client may send its request and close its side at once: it still gets the answer.
        judge(c);
        return c.fd < 0 || !ended;
    }

    // Hands a whole request to the workers (the connection's fd becomes -1 here), or refuses it.
    void judge(Connection& c) {
        const RequestCheck check = checkRequest(c.buffer, limits_.maxHeaderBytes, limits_.maxBodyBytes);
        if (check.kind == RequestCheck::Kind::Incomplete) return;
        if (check.kind == RequestCheck::Kind::Refused) return refuse(c, check.status, check.reason);
        {
            std::lock_guard lock(mutex_);
            if (ready_.size() < limits_.queuedRequests && !stopping_) {
                ready_.push_back(std::move(c));
                c.fd = -1;
            }
        }
        if (c.fd < 0)
            workToDo_.notify_one();
        else
            refuse(c, 503, "the server is busy");
    }

    void refuse(Connection& c, int status, const char* reason) {
        const std::string text = answer(status, reason);
        (void)send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        shutdown(c.fd, SHUT_WR);
        c.refusing = true;
        c.buffer.clear();
        c.buffer.shrink_to_fit();
        c.deadline = Clock::now() + kLinger;
    }

    void finish(Connection& c) {
        if (c.fd < 0) return;
        close(c.fd);
        c.fd = -1;
        count(c, -1);
    }

    void count(const Connection& c, int delta) {
        total_ = static_cast<std::size_t>(static_cast<long>(total_) + delta);
        auto& n = perAddress_[c.address];
        n = static_cast<std::size_t>(static_cast<long>(n) + delta);
        if (n == 0) perAddress_.erase(c.address);
    }

    // A worker thread.
    void work() {
        for (;;) {
            Connection c;
            {
                std::unique_lock lock(mutex_);
                workToDo_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
                if (stopping_) return;
                c = std::move(ready_.front());
                ready_.pop_front();
            }
            serve(c);
            {
                std::lock_guard lock(mutex_);
                returned_.push_back(std::move(c));
            }
            poke();
        }
    }

    void serve(Connection& c) {
        GateStream stream(c, duration(server_.read_timeout_sec_, server_.read_timeout_usec_),
                          duration(server_.write_timeout_sec_, server_.write_timeout_usec_),
                          Clock::now() + limits_.headerTimeout);
        const bool last = c.requestsLeft <= 1;
        bool closed = false;
        bool ok = false;
        try {
            ok = server_.process_request(stream, last, closed, nullptr);
        } catch (...) {
            ok = false;
        }
        stream.keepRest();
        --c.requestsLeft;
        c.keep = ok && !closed && !last && server_.svr_sock_ != INVALID_SOCKET;
    }

    GatedServer& server_;
    const GateLimits limits_;

    std::mutex mutex_;  // everything below that the workers and the listening loop share with the gate thread
    std::condition_variable workToDo_;
    std::deque<Connection> ready_;  // complete requests for the workers
    std::vector<int> arrived_;
    std::vector<Connection> returned_;
    bool running_ = false;
    bool stopping_ = false;      // no new requests; the workers end
    bool watcherStops_ = false;  // the workers have ended; the gate thread closes everything
    int wake_ = -1;
    std::thread watcher_;
    std::vector<std::thread> workers_;

    // The gate thread's own.
    std::size_t total_ = 0;
    std::map<std::string, std::size_t> perAddress_;
};

namespace {

// The listening loop's task queue: each accepted socket goes to the gate at
// once, on the loop's own thread. The gate runs while the server listens.
class GateQueue final : public httplib::TaskQueue {
public:
    explicit GateQueue(GatedServer::Gate& gate) : gate_(gate) { gate_.start(); }
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { gate_.stop(); }

private:
    GatedServer::Gate& gate_;
};

}  // namespace

GatedServer::GatedServer(const GateLimits& limits) : limits_(limits), gate_(std::make_unique<Gate>(*this, limits)) {
    new_task_queue = [this] { return new GateQueue(*gate_); };
}

GatedServer::~GatedServer() {
    gate_->stop();
}

// The library listens with a backlog of five: a burst of connections would wait
// for each client's second SYN, a second or more. The gate takes them as they come.
bool GatedServer::bind_to_port(const std::string& host, int port, int socket_flags) {
    if (!Server::bind_to_port(host, port, socket_flags)) return false;
    (void)::listen(svr_sock_, static_cast<int>(limits_.connections));
    return true;
}

int GatedServer::bind_to_any_port(const std::string& host, int socket_flags) {
    const int port = Server::bind_to_any_port(host, socket_flags);
    if (port > 0) (void)::listen(svr_sock_, static_cast<int>(limits_.connections));
    return port;
}

bool GatedServer::process_and_close_socket(socket_t sock) {
    gate_->admit(sock);
    return true;
}

}  // namespace host
