// SPDX-License-Identifier: MIT
// The live server's front door, in this process with small limits and short
// deadlines: a request reaches a worker only once it is whole, a slow one is
// cut off, and what the pool cannot take waits in the queue or is refused at
// once. And the live trace's window: bounded, and counting what it dropped.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "host_run.h"
#include "http_gate.h"
#include "trace.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using host::RequestCheck;

// Calls the check directly on byte strings, without a socket or a clock. Each case stands for the
// bytes received so far; status stays 0 unless the request is refused, when it is the HTTP status
// to answer with.
TEST(LiveGate, JudgesARequestByWhatHasArrived) {
    using K = RequestCheck::Kind;
    struct Case {
        const char* what;
        std::string bytes;
        K kind;
        int status;
    };
    // 608 characters, more than the 512 allowed for headers below, so it is refused whether or not
    // the closing blank line has come.
    const std::string longHeader = "X-Long: " + std::string(600, 'x');
    // Bytes behind the first whole request don't change its verdict. A POST with Expect:
    // 100-continue counts as complete without its body, because the client holds the body back
    // until it is told to go on; waiting for it here would stall both sides.
    const Case cases[] = {
        {"half a request line", "GET / HT", K::Incomplete, 0},
        {"headers not ended yet", "GET / HTTP/1.1\r\nHost: a\r\n", K::Incomplete, 0},
        {"a GET", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", K::Complete, 0},
        {"no headers at all", "GET / HTTP/1.1\r\n\r\n", K::Complete, 0},
        {"a GET with the next request behind it", "GET / HTTP/1.1\r\n\r\nGET /b", K::Complete, 0},
        {"a POST and its whole body", "POST /s HTTP/1.1\r\ncontent-length: 5\r\n\r\nhello", K::Complete, 0},
        {"a POST and part of its body", "POST /s HTTP/1.1\r\nContent-Length:  5 \r\n\r\nhel", K::Incomplete, 0},
        {"an empty POST", "POST /s HTTP/1.1\r\nContent-Length: 0\r\n\r\n", K::Complete, 0},
        {"a POST that waits for 100 Continue", "POST /s HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n",
         K::Complete, 0},
        {"a POST without a length", "POST /s HTTP/1.1\r\nHost: a\r\n\r\n", K::Refused, 411},
        {"a chunked body", "POST /s HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello", K::Refused, 411},
        {"a body over the limit", "POST /s HTTP/1.1\r\nContent-Length: 1025\r\n\r\n", K::Refused, 413},
        {"a length that is no number", "POST /s HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello", K::Refused, 400},
        {"a negative length", "POST /s HTTP/1.1\r\nContent-Length: -1\r\n\r\n", K::Refused, 400},
        {"two different lengths", "POST /s HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", K::Refused,
         400},
        {"headers that go on past the limit", "GET / HTTP/1.1\r\n" + longHeader, K::Refused, 431},
        {"headers that end past the limit", "GET / HTTP/1.1\r\n" + longHeader + "\r\n\r\n", K::Refused, 431},
    };
    for (const Case& c : cases) {
        // 512 bytes of headers and 1024 of body. The case with Content-Length 1025 is thus one
        // byte over and is refused on the declared length alone, before any body arrives.
        const RequestCheck check = host::checkRequest(c.bytes, 512, 1024);
        EXPECT_EQ(check.kind, c.kind) << c.what;
        EXPECT_EQ(check.status, c.status) << c.what;
    }
}

// A raw client connection from a chosen loopback address.
class Raw {
public:
    Raw(int port, const char* from) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            throw std::runtime_error("cannot connect from " + std::string(from));
    }
    ~Raw() { close(fd_); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    // With MSG_NOSIGNAL, writing to a connection the server has already closed fails the assertion
    // instead of ending the test process with SIGPIPE.
    void send(const std::string& bytes) const {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Everything until the server closes, or what came within the timeout.
    [[nodiscard]] std::string readAll(std::chrono::milliseconds timeout, bool* closed = nullptr) const {
        std::string out;
        const auto deadline = Clock::now() + timeout;
        if (closed) *closed = false;
        for (;;) {
            // The remaining time is worked out anew in each round, so a server that trickles bytes
            // can't stretch the total wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return out;
            char chunk[4096];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed. A timeout returns above and leaves closed false.
            if (n <= 0) {
                if (closed) *closed = true;
                return out;
            }
            out.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
};

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Moves on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(LiveGate, CutsOffSlowClientsAndQueuesOrRefusesWhatThePoolCannotTake) {
    // Small enough for two requests to fill the server: one in the single worker, one in the
    // queue.
    host::GateLimits limits;
    limits.headerTimeout = 300ms;
    limits.workers = 1;
    limits.queuedRequests = 1;
    limits.connectionsPerAddress = 3;
    host::GatedServer server(limits);
    // Guards blocked and release, which the handler on a worker thread shares with the test.
    std::mutex mutex;
    std::condition_variable changed;
    int blocked = 0;
    bool release = false;
    server.Get("/quick", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Get("/block", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        // Tells the test that the worker is really occupied. The wait gives up the lock, so the
        // test can then take it to set release.
        ++blocked;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        res.set_content("done", "text/plain");
    });
    server.Post("/echo",
                [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
    // The port is known before the listening thread starts, so the clients below can use it
    // without any handover.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listening([&] { server.listen_after_bind(); });
    const std::string quick = "GET /quick HTTP/1.1\r\nHost: x\r\n\r\n";
    // Connection: close makes the server hang up after the answer, so readAll returns then and not
    // at its timeout.
    const std::string last = "GET /quick HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

    {
        SCOPED_TRACE("requests sent together on one connection, and a body sent in pieces");
        Raw c(port, "127.0.0.2");
        // The body is declared as 10 bytes but only "hello" goes out. "world" follows after a
        // pause together with one more GET, so the server must join the body and still find the
        // request behind it. That makes four answers: two quick, one echo, one last.
        c.send(quick + quick + "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nhello");
        std::this_thread::sleep_for(50ms);
        c.send("world" + last);
        bool closed = false;
        const std::string got = c.readAll(3s, &closed);
        EXPECT_EQ(count(got, "HTTP/1.1 200 OK"), 4u) << got;
        EXPECT_NE(got.find("helloworld"), std::string::npos) << got;
        EXPECT_TRUE(closed);
    }
    {
        SCOPED_TRACE("headers that never end, and a connection that never speaks");
        Raw slow(port, "127.0.0.3");
        Raw silent(port, "127.0.0.3");
        const auto start = Clock::now();
        slow.send("GET /quick HTTP/1.1\r\nHo");
        bool closed = false;
        const std::string got = slow.readAll(3s, &closed);
        const auto took = Clock::now() - start;
        // A client that began a request is told 408, while the silent one is closed without a
        // byte.
        EXPECT_EQ(got.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << got;
        EXPECT_TRUE(closed);
        // The limit is 300 ms, but the connection was opened a little before start was taken, so
        // the measured time may fall slightly short of it.
        EXPECT_GE(took, 250ms);
        EXPECT_LT(took, 2s);
        EXPECT_EQ(silent.readAll(2s, &closed), "");
        EXPECT_TRUE(closed);
    }
    {
        SCOPED_TRACE("one worker busy, one request queued, the next refused at once");
        Raw first(port, "127.0.0.4");
        first.send("GET /block HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        {
            std::unique_lock lock(mutex);
            // Without this wait the first request might still hold the only queue place when the
            // second arrives, and the wrong one would be refused.
            ASSERT_TRUE(changed.wait_for(lock, 3s, [&] { return blocked == 1; }));
        }
        Raw queued(port, "127.0.0.4");
        queued.send(last);
        // Gives the second request time to take the queue place before the third connects.
        std::this_thread::sleep_for(50ms);
        // Comes from another address, so the limit per address plays no part in the refusal.
        Raw extra(port, "127.0.0.5");
        const auto start = Clock::now();
        extra.send(last);
        const std::string refused = extra.readAll(3s);
        EXPECT_EQ(refused.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << refused;
        EXPECT_NE(refused.find("busy"), std::string::npos) << refused;
        // readAll returns early only when the server closes, so this also shows that the refused
        // connection was closed at once.
        EXPECT_LT(Clock::now() - start, 500ms);
        {
            // Set under the lock, so the handler can't miss it between testing release and going
            // to sleep. Once it finishes, the one worker is free for the queued request.
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        EXPECT_NE(first.readAll(2s).find("done"), std::string::npos);
        EXPECT_NE(queued.readAll(2s).find("HTTP/1.1 200 OK"), std::string::npos);
    }
    {
        SCOPED_TRACE("a fourth open connection from one address is one too many; other addresses are served");
        // These three send nothing; being open is enough to count. The fourth is answered without
        // having sent a request either.
        Raw a(port, "127.0.0.6");
        Raw b(port, "127.0.0.6");
        Raw c(port, "127.0.0.6");
        Raw fourth(port, "127.0.0.6");
        const std::string got = fourth.readAll(2s);
        EXPECT_EQ(got.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << got;
        EXPECT_NE(got.find("from this address"), std::string::npos) << got;
        Raw elsewhere(port, "127.0.0.7");
        elsewhere.send(last);
        EXPECT_NE(elsewhere.readAll(2s).find("HTTP/1.1 200 OK"), std::string::npos);
    }
    // The handlers hold references to the locals above, so the server must stop and its thread end
    // before those go out of scope.
    server.stop();
    listening.join();
}

TEST(LiveTrace, KeepsTheNewestMessagesWithinItsWindowAndCountsTheRest) {
    std::ostringstream out;
    host::Trace trace(out, false);
    trace.setWindow(16 * 1024);
    std::vector<int> replies;
    // Notes the number of each reply as it is reported, independently of what the window still
    // keeps.
    trace.setObserver([&](const host::TraceEvent& t) {
        if (t.kind == host::TraceEvent::Kind::Reply) replies.push_back(t.seq);
    });
    host::Envelope push;
    push.sourceID = "VESK";
    push.message = "velx.fonts.FontsInfoPush";
    push.payload = "<push>" + std::string(400, 'x') + "</push>";
    host::Envelope big = push;
    big.targetID = "FontsPanel_UI";
    big.message = "UPDATE_SYNCED_SCREEN";
    // 20487 characters, more than the whole window of 16384.
    big.payload = "<d>" + std::string(20 * 1024, 'y') + "</d>";
    for (int i = 0; i < 1000; ++i) {
        // The handle must stay usable for deliveryReply even when the nested send has already
        // pushed its entry out.
        const size_t at = trace.delivered(push, "CmdCtr");
        // Now and then a nested send larger than the whole window pushes the delivery out before its reply.
        if (i % 100 == 99) (void)trace.sent(big, "", true, 2);
        trace.deliveryReply(at, "<ok/>");
    }
    EXPECT_EQ(replies.size(), 1000u) << "every reply reaches the page, kept or not";
    // 1000 deliveries and 10 nested sends (at i = 99, 199 and so on to 999) make 1010 messages.
    // The last delivery is number 1009 and the send nested in it 1010.
    EXPECT_EQ(replies.back(), 1009);
    EXPECT_GT(trace.droppedMessages(), 900);
    // A push payload has 413 characters, so by payload alone at most 39 fit into 16384.
    EXPECT_LT(trace.keptEntries(), 40u);

    // Serves only as a temporary folder that removes itself; no host is run.
    e2e::HostFolder folder;
    std::string error;
    ASSERT_TRUE(trace.writeTranscript(
        folder.path() / "t.xml", [](pugi::xml_node) {}, error))
        << error;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((folder.path() / "t.xml").c_str()));
    const pugi::xml_node root = doc.child("transcript");
    const auto kept = static_cast<long>(root.select_nodes("message").size());
    EXPECT_EQ(root.attribute("dropped").as_llong(), trace.droppedMessages());
    // Kept and dropped must add up to all 1010, so no message is lost uncounted or counted twice.
    EXPECT_EQ(kept + trace.droppedMessages(), 1010);
    // The last message stands just before the root's closing element. It is the oversized send, so
    // the newest message is kept even when it alone exceeds the window.
    EXPECT_EQ(root.last_child().previous_sibling().attribute("seq").as_int(), 1010);
}

}  // namespace
