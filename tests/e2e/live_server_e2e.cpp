// SPDX-License-Identifier: MIT
// The live mode's server against bad input, run in every build (also the
// sanitizer ones): requests without the token or from elsewhere, bodies that
// are too large or malformed, a stream closed in the middle, a stream never
// read. Each gets a clear answer or a dropped connection; the session goes on
// and Ctrl-C still ends it cleanly. The event queue's bound is checked on its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "event_hub.h"
#include "host_run.h"

namespace {

using namespace std::chrono_literals;

// fontspanel-host --serve 127.0.0.1:0 in a child process, its output in a file.
class LiveHost {
public:
    explicit LiveHost(const e2e::HostFolder& folder, const std::vector<std::string>& options = {})
        : outFile_(folder.path() / "live-stdout.txt") {
        std::vector<std::string> argv = {FONTSPANEL_HOST_EXE,        "--serve",   "127.0.0.1:0", "--state-dir",
                                         folder.stateDir().string(), "--tick-ms", "20"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        errFile_ = (folder.path() / "live-stderr.txt").string();
        const std::string& errFile = errFile_;
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            execv(raw[0], raw.data());
            _exit(127);
        }
        const std::string prefix = "serving the panel at http://127.0.0.1:";
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        std::string out;
        while (std::chrono::steady_clock::now() < deadline) {
            out = e2e::readFile(outFile_);
            if (out.find('\n') != std::string::npos) break;
            std::this_thread::sleep_for(5ms);
        }
        const std::string first = out.substr(0, out.find('\n'));
        const auto tokenAt = first.find("/?token=");
        if (first.rfind(prefix, 0) != 0 || tokenAt == std::string::npos)
            throw std::runtime_error("the host printed no address: " + out);
        port = std::stoi(first.substr(prefix.size(), tokenAt - prefix.size()));
        token = first.substr(tokenAt + 8);
        if (token.size() != 32) throw std::runtime_error("not a token: " + first);
    }
    ~LiveHost() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    LiveHost(const LiveHost&) = delete;
    LiveHost& operator=(const LiveHost&) = delete;

    // Ctrl-C; the exit status, or -1 when it did not end in time.
    int interrupt() {
        kill(pid_, SIGINT);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(5ms);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    [[nodiscard]] std::string out() const { return e2e::readFile(outFile_); }
    // What the host wrote to stderr: shown beside a failed exit status.
    [[nodiscard]] std::string err() const { return e2e::readFile(errFile_); }
    [[nodiscard]] std::string own() const { return "127.0.0.1:" + std::to_string(port); }
    [[nodiscard]] std::string cookie() const { return "fontspanel_token_" + std::to_string(port) + "=" + token; }
    // The host's resident memory, in KiB.
    [[nodiscard]] long residentKib() const {
        const std::string status = e2e::readFile("/proc/" + std::to_string(pid_) + "/status");
        const auto at = status.find("VmRSS:");
        return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
    }

    int port = 0;
    std::string token;

private:
    std::filesystem::path outFile_;
    std::string errFile_;
    pid_t pid_ = -1;
};

// A connection that sends a request and then never reads a byte.
int idleStream(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    (void)!write(fd, request.data(), request.size());
    return fd;
}

// The end of a session: the panel shut down, and every reply the container
// handed out released ("replies: the container handed out N, released N; ...").
// Returns N.
long expectCleanEnd(const std::string& out) {
    EXPECT_NE(out.find("ShuttingDown"), std::string::npos);
    EXPECT_NE(out.find("\nfinalize\n"), std::string::npos);
    const auto at = out.find("replies: the container handed out ");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no ledger at the end";
        return -1;
    }
    const std::string ledger = out.substr(at, out.find(';', at) - at);
    const auto comma = ledger.find(", released ");
    if (comma == std::string::npos) {
        ADD_FAILURE() << ledger;
        return -1;
    }
    EXPECT_EQ(ledger.substr(34, comma - 34), ledger.substr(comma + 11)) << ledger;
    return std::stol(ledger.substr(34, comma - 34));
}

// What arrives on a connection within the timeout, until the server closes it.
std::string readUntilClosed(int fd, std::chrono::milliseconds timeout, bool* closed = nullptr) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (closed) *closed = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return out;
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            return out;
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

TEST(LiveServer, AnswersBadInputClearlyAndEndsCleanlyOnCtrlC) {
    e2e::HostFolder folder;
    LiveHost host(folder);
    httplib::Client client("127.0.0.1", host.port);
    const httplib::Headers own = {{"Host", host.own()}, {"Origin", "http://" + host.own()}, {"Cookie", host.cookie()}};
    const auto step = [&](const std::string& body, httplib::Headers headers) {
        const auto r = client.Post("/api/step", headers, body, "text/plain");
        return r ? r->status : -1;
    };

    struct Case {
        const char* what;
        httplib::Headers headers;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"no token", {{"Host", host.own()}, {"Origin", "http://" + host.own()}}, "vesker-launched", 403},
        {"a foreign origin",
         {{"Host", host.own()}, {"Origin", "http://evil.example"}, {"Cookie", host.cookie()}},
         "vesker-launched",
         403},
        {"no origin", {{"Host", host.own()}, {"Cookie", host.cookie()}}, "vesker-launched", 403},
        {"a rebound host name",
         {{"Host", "evil.example:" + std::to_string(host.port)},
          {"Origin", "http://evil.example:" + std::to_string(host.port)},
          {"Cookie", host.cookie()}},
         "vesker-launched",
         403},
        {"a body far too large", own, "note " + std::string(1 << 20, 'x'), 413},
        {"two lines", own, "vesker-launched\nsign-out", 400},
        {"broken UTF-8", own, "send \xff\xfe", 400},
        {"an unknown action", own, "dance", 400},
        {"a step the page may not take", own, "shutdown", 400},
        {"a step that fails", own, "agent remove-family Nobody", 422},
        {"a good step", own, "vesker-launched", 200},
    };
    for (const Case& c : cases) EXPECT_EQ(step(c.body, c.headers), c.status) << c.what;

    // A tab closed in the middle of its stream.
    {
        httplib::Client events("127.0.0.1", host.port);
        std::size_t received = 0;
        const auto r =
            events.Get("/events", {{"Host", host.own()}, {"Cookie", host.cookie()}}, [&](const char*, size_t n) {
                received += n;
                return received < 2000;  // then hang up
            });
        EXPECT_GT(received, 0u);
        (void)r;
    }
    // A stream nobody reads, while plenty happens.
    const int idle = idleStream(
        host.port, "GET /events HTTP/1.1\r\nHost: " + host.own() + "\r\nCookie: " + host.cookie() + "\r\n\r\n");
    ASSERT_GE(idle, 0);
    for (const char* s :
         {"sign-in", "user-context panel-enabled=true default-sync=ON", "agent add-family \"Marlow Serif\""})
        EXPECT_EQ(step(s, own), 200) << s;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(step(i % 2 ? "agent progress 1" : "periodic-refresh", own), 200);
    // Still answering, and not stuck behind the idle stream.
    EXPECT_EQ(step("expect row \"Halden Grotesk\" activated", own), 200);

    EXPECT_EQ(host.interrupt(), 0) << host.err();
    close(idle);
    expectCleanEnd(host.out());
}

TEST(LiveServer, SlowClientsAndIdleStreamsDoNotStallANormalRequest) {
    e2e::HostFolder folder;
    LiveHost host(folder, {"--header-timeout-ms", "1000"});
    const auto opened = std::chrono::steady_clock::now();
    // 64 connections that send their headers a byte at a time, never finishing.
    std::vector<int> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(idleStream(host.port, "GET /ui/panel/fonts/ HTTP/1.1\r\nHost: " + host.own() + "\r\nX-Slow: "));
        ASSERT_GE(slow.back(), 0);
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (const int fd : slow) (void)!send(fd, "a", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(50ms);
        }
    });
    // 32 event streams that are never read: eight from one address are served, the rest refused at once.
    std::vector<int> streams;
    int served = 0;
    int refused = 0;
    for (int i = 0; i < 32; ++i) {
        streams.push_back(idleStream(
            host.port, "GET /events HTTP/1.1\r\nHost: " + host.own() + "\r\nCookie: " + host.cookie() + "\r\n\r\n"));
        ASSERT_GE(streams.back(), 0);
        char head[13] = {};
        pollfd p{streams.back(), POLLIN, 0};
        if (poll(&p, 1, 2000) == 1 && recv(streams.back(), head, 12, 0) == 12) {
            served += std::string(head) == "HTTP/1.1 200";
            refused += std::string(head) == "HTTP/1.1 503";
        }
    }
    EXPECT_EQ(served, 8);
    EXPECT_EQ(refused, 24);

    // The bound is the plain build's; a sanitizer slows every request several times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr auto kAnswerBound = 2000ms;
#else
    constexpr auto kAnswerBound = 500ms;
#endif
    httplib::Client client("127.0.0.1", host.port);
    client.set_connection_timeout(2);
    client.set_read_timeout(2);
    const httplib::Headers own = {{"Host", host.own()}, {"Origin", "http://" + host.own()}, {"Cookie", host.cookie()}};
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        const auto page = client.Get("/ui/panel/fonts/", own);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerBound);
        start = std::chrono::steady_clock::now();
        const auto step = client.Post("/api/step", own, "periodic-refresh", "text/plain");
        ASSERT_TRUE(step);
        EXPECT_EQ(step->status, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kAnswerBound);
    }

    // Past their deadline the slow ones are told so and closed.
    trickling = false;
    trickle.join();
    for (const int fd : slow) {
        bool closed = false;
        const std::string got = readUntilClosed(fd, 3s, &closed);
        EXPECT_EQ(got.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << got;
        EXPECT_TRUE(closed);
        close(fd);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - opened, 3s);
    EXPECT_EQ(host.interrupt(), 0) << host.err();
    for (const int fd : streams) close(fd);
    expectCleanEnd(host.out());
}

TEST(LiveServer, ALongSessionHoldsBoundedMemoryAndAnExactLedger) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator keeps freed memory and shadows it: its resident size says nothing about the host's.
    constexpr int kSteps = 1000;
    constexpr bool kMeasure = false;
#else
    constexpr int kSteps = 10000;
    constexpr bool kMeasure = true;
#endif
    constexpr int kClients = 8;
    e2e::HostFolder folder;
    LiveHost host(folder, {"--trace-window-kib", "1024"});
    const httplib::Headers own = {{"Host", host.own()}, {"Origin", "http://" + host.own()}, {"Cookie", host.cookie()}};
    {
        httplib::Client client("127.0.0.1", host.port);
        for (const char* s : {"vesker-launched", "sign-in", "user-context panel-enabled=true"}) {
            const auto r = client.Post("/api/step", own, s, "text/plain");
            ASSERT_TRUE(r && r->status == 200) << s;
        }
    }
    // Pushes of about 4 KB from the agent, the same twelve fonts each time, and
    // requests for the preferences metadata, which the panel answers with questions of its own.
    std::string push = "send VESK velx.fonts.FontsInfoPush <push>";
    for (int i = 0; i < 12; ++i)
        push += "<font><id>f" + std::to_string(i) + "</id><status>activated</status><properties><familyName>Family " +
                std::to_string(i % 5) + "</familyName><variationName>V" + std::to_string(i) +
                "</variationName><sortOrder>1</sortOrder><fullName>" + std::string(200, 'n') +
                "</fullName></properties></font>";
    push += "</push>";

    std::vector<long> resident;
    std::atomic<int> failed{0};
    for (int tenth = 0; tenth < 10; ++tenth) {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                httplib::Client client("127.0.0.1", host.port);
                for (int i = 0; i < kSteps / 10 / kClients; ++i) {
                    const auto r = client.Post("/api/step", own, i % 2 ? "prefs-metadata" : push, "text/plain");
                    if (!r || r->status != 200) ++failed;
                }
            });
        for (std::thread& t : clients) t.join();
        resident.push_back(host.residentKib());
    }
    EXPECT_EQ(failed, 0);

    // The page learns how much the trace dropped.
    const int stream = idleStream(
        host.port, "GET /events HTTP/1.1\r\nHost: " + host.own() + "\r\nCookie: " + host.cookie() + "\r\n\r\n");
    ASSERT_GE(stream, 0);
    const std::string events = readUntilClosed(stream, 300ms);
    close(stream);
    const auto at = events.find("\"traceDropped\":");
    ASSERT_NE(at, std::string::npos) << events.substr(0, 2000);
    const long dropped = std::stol(events.substr(at + 15));

    EXPECT_EQ(host.interrupt(), 0) << host.err();
    const std::string out = host.out();
    // The ledger still counts every reply of the session, and all were released.
    const long handed = expectCleanEnd(out);
    EXPECT_GT(handed, kSteps / 2);
    const auto last = out.rfind("#", out.find("Core -> FontsPanel_BL  ShuttingDown"));
    ASSERT_NE(last, std::string::npos);
    const long messages = std::stol(out.substr(last + 1));
    EXPECT_GE(messages, 2 * kSteps);
    EXPECT_GT(dropped, messages / 2);

    std::string curve;
    for (std::size_t i = 0; i < resident.size(); ++i)
        curve += std::to_string((i + 1) * messages / 10) + ": " + std::to_string(resident[i] / 1024) + " MiB  ";
    RecordProperty("resident", curve);
    std::cout << "messages " << messages << ", replies handed out " << handed << ", dropped " << dropped
              << "; resident: " << curve << "\n";
    if (kMeasure) {
        // Once the window is full (well before 30 %) the host stays where it is; were every message kept, it
        // would grow by some 60 MiB.
        EXPECT_LT(*std::max_element(resident.begin() + 3, resident.end()) - resident[2], 8 * 1024) << curve;
    }
}

TEST(LiveEvents, AClientThatStopsReadingIsDroppedWithoutCostingTheOthersAFrame) {
    host::EventHub hub(4, 1000, 2);
    const auto reader = hub.connect("a");
    const auto stalled = hub.connect("b");
    ASSERT_TRUE(reader && stalled);
    std::string taken;
    std::size_t frames = 0;
    for (int i = 0; i < 50; ++i) {
        hub.broadcast("trace", "{\"n\":" + std::to_string(i) + "}", true);
        std::string batch;
        ASSERT_TRUE(hub.next(reader, batch, 0ms));
        for (std::size_t at = 0; (at = batch.find("event: trace", at)) != std::string::npos; ++at) ++frames;
        taken += batch;
    }
    EXPECT_EQ(frames, 50u);
    EXPECT_NE(taken.find("{\"n\":49}"), std::string::npos);
    std::string rest;
    EXPECT_FALSE(hub.next(stalled, rest, 0ms)) << "the stalled client is past its bound";

    // A late client starts with the kept history only; a full hub refuses more.
    const auto late = hub.connect("c");
    std::string history;
    ASSERT_TRUE(hub.next(late, history, 0ms));
    EXPECT_EQ(history, "event: trace\ndata: {\"n\":48}\n\nevent: trace\ndata: {\"n\":49}\n\n");
    EXPECT_TRUE(hub.connect("d"));
    EXPECT_FALSE(hub.connect("e"));
    // Within the whole, one address has a bound of its own.
    host::EventHub shared(8, 1000, 2, 2);
    EXPECT_TRUE(shared.connect("a", "127.0.0.1"));
    const auto second = shared.connect("b", "127.0.0.1");
    EXPECT_TRUE(second);
    EXPECT_FALSE(shared.connect("c", "127.0.0.1"));
    EXPECT_TRUE(shared.connect("c", "127.0.0.2"));
    shared.disconnect(second);
    EXPECT_TRUE(shared.connect("d", "127.0.0.1"));

    // Closing lets each take what is queued, then ends the streams.
    hub.broadcast("bye", "{}");
    hub.close();
    std::string last;
    EXPECT_TRUE(hub.next(reader, last, 0ms));
    EXPECT_EQ(last, "event: bye\ndata: {}\n\n");
    EXPECT_FALSE(hub.next(reader, last, 0ms));
}

TEST(LiveEvents, TextsBecomeJsonStrings) {
    EXPECT_EQ(host::jsonString("a\"b\\c\n\t\x01<img>\xC3\xA9"), "\"a\\\"b\\\\c\\n\\t\\u0001<img>\xC3\xA9\"");
}

}  // namespace
