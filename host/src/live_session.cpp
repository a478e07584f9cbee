// SPDX-License-Identifier: MIT
// The live mode; see live_session.h.
//
// Safety. The server binds to the loopback address unless told otherwise.
// Every request needs the random token printed at start (in the query once,
// then as an HttpOnly, SameSite=Strict cookie). Requests whose Host is a DNS
// name other than "localhost" are refused, so a page that rebinds its own
// name to this machine gets nothing; POSTs must come with this origin.
// Bodies are small and bounded. The page itself treats every text as text.
#include "live_session.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <future>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include "agent_font_files.h"
#include "event_hub.h"
#include "files.h"
#include "http_gate.h"
#include "utf.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// This limit in bytes (16384) goes both to the gate through gateLimits() and to the HTTP server in
// routes(), so the two agree on which body is too large.
constexpr std::size_t kMaxBody = 16 * 1024;
// The hub takes this as its client limit and gateLimits() derives the worker count from it,
// because an open event stream occupies a worker for as long as the page is open.
constexpr std::size_t kMaxClients = 16;
// A browser opens at most six connections to one server; a few tabs of two browsers fit.
constexpr std::size_t kMaxClientsPerAddress = 8;
constexpr std::size_t kMaxQueuedBytesPerClient = 16 * 1024 * 1024;
constexpr std::size_t kHistoryFrames = 800;
// Counted in bytes, not characters. truncated() applies it to the payloads and replies in trace
// events and to the last payload of each inbox in the state.
constexpr std::size_t kTracePayloadLimit = 4096;
// When this many actions wait, enqueue() refuses the next one and the request gets a 503, so pages
// cannot grow the queue without bound while the container is busy.
constexpr std::size_t kMaxPendingActions = 256;
// The longest an event stream waits for something to send before it writes an empty comment line.
// It therefore also sets how soon a closed tab is noticed.
constexpr auto kHeartbeat = 1000ms;
// How long a request thread waits for the loop to answer a step or a proxy answer. Passing this
// time ends the wait with a 503 but does not take the action out of the queue.
constexpr auto kActionTimeout = 10s;

// Serves as the prefix of instance names and as the target that marks a trace event for the "ui"
// stream. It must hold no hyphen: events() takes the digits after the first '-' in a name.
const char* const kUiApplet = "FontsPanel_UI";
// The route for the page's scripts, styles and icons spells this same path out in its pattern, so
// both have to change together.
const char* const kPagePath = "/ui/panel/fonts/";

// The steps a person may take from the page and the stage. Waiting, the start
// and the shutdown belong to the session itself; the locale is fixed at start.
const std::set<std::string>& liveSteps() {
    // runLine() compares the parsed step name with these entries, so a two-word name such as
    // "agent set" is one entry. "ui-init", "ui-quit" and "start" are absent, and a page that posts
    // one of them is refused. The set is built once, on first use, and only read afterwards.
    static const std::set<std::string> steps = {"pref",
                                                "pref-clear",
                                                "panel-hidden",
                                                "proxy-required",
                                                "proxy-credentials",
                                                "agent prefs-answer",
                                                "agent add-family",
                                                "agent progress",
                                                "agent set",
                                                "agent remove-family",
                                                "vesker-launched",
                                                "vesker-terminated",
                                                "sign-in",
                                                "sign-out",
                                                "user-context",
                                                "show-view",
                                                "periodic-refresh",
                                                "freeze",
                                                "unfreeze",
                                                "prefs-metadata",
                                                "prefs-view",
                                                "prefs-showing",
                                                "click",
                                                "pref-ui",
                                                "no-internet-retry",
                                                "alert-choose",
                                                "alert-dismiss",
                                                "external-get",
                                                "external-set",
                                                "external",
                                                "send",
                                                "expect screen",
                                                "expect row",
                                                "expect pref",
                                                "expect icon",
                                                "expect opened",
                                                "expect external",
                                                "expect analytics",
                                                "expect alert-items",
                                                "expect syncing"};
    return steps;
}

// Sixteen random bytes become 32 hex digits. A failure throws out of the LiveSession constructor,
// so no server exists without a token.
std::string randomToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may hand over fewer bytes than asked, so each round asks for the rest and
        // continues behind what has arrived.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) throw std::runtime_error("no random bytes for the token");
        got += static_cast<std::size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xa3 becomes "a3". The bytes are unsigned, so the shift gives
        // an index from 0 to 15.
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

// The loop gathers the differences of all bytes instead of stopping at the first, so the time
// taken does not tell how many leading characters were right. Only the length is given away, and
// that is the same 32 for each token. An absent cookie arrives as an empty string and fails on
// length.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Used only to decide whether run() prints its note about a wider address; it admits or refuses no
// request.
bool isLoopback(const std::string& address) {
    if (address == "localhost" || address == "::1") return true;
    in_addr v4{};
    return inet_pton(AF_INET, address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// A Host header names this server when its port is ours and its name is an
// address literal or "localhost": no DNS name can be rebound onto those.
bool hostAllowed(const std::string& host, int port) {
    // For "[::1]:8080" the bracket closes at index 4, so the name is "::1" and the port text
    // starts at index 6. For "localhost:8080" the last colon splits the two. A header without a
    // port is refused in either form, as is an empty one.
    std::string name;
    std::string portText;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos || close + 1 >= host.size() || host[close + 1] != ':') return false;
        name = host.substr(1, close - 1);
        portText = host.substr(close + 2);
        in6_addr v6{};
        if (inet_pton(AF_INET6, name.c_str(), &v6) != 1) return false;
    } else {
        const auto colon = host.rfind(':');
        if (colon == std::string::npos) return false;
        name = host.substr(0, colon);
        portText = host.substr(colon + 1);
        in_addr v4{};
        if (name != "localhost" && inet_pton(AF_INET, name.c_str(), &v4) != 1) return false;
    }
    // Compared as text, so "08080" does not pass for 8080.
    return portText == std::to_string(port);
}

// Walks the "name=value" pairs of a Cookie header and returns the first value whose name matches
// exactly, or an empty string. In "a=1; b=2" the first pair ends at index 3, and the next round
// skips the blank before "b". Only the first '=' splits a pair, so a value may contain more of
// them.
std::string cookieValue(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        const auto end = header.find(';', at);
        const std::string pair = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const auto eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

// The policy lets the page load and connect to this origin alone, which covers its scripts, the
// event stream and its POSTs; inline scripts and styles do not run. The referrer rule matters
// because the first address carries the token in its query, and no-store keeps answers out of the
// browser's cache.
void securityHeaders(httplib::Response& res) {
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; connect-src 'self'; "
                   "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
}

void jsonReply(httplib::Response& res, int status, const std::string& json) {
    res.status = status;
    res.set_content(json, "application/json");
}

// The reply begins with {"error", the same prefix by which step() and proxy() recognise a refusal
// in the answers from the loop.
void errorReply(httplib::Response& res, int status, const std::string& what) {
    jsonReply(res, status, "{\"error\":" + jsonString(what) + "}");
}

// The types have to be right because securityHeaders() sends nosniff, under which a browser
// refuses a script or style sheet with the wrong type. Extensions are matched in lower case only;
// any other file goes out as plain bytes.
const char* contentType(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    return "application/octet-stream";
}

// Scenario words: quoted whenever they hold more than plain characters.
std::string quotedWord(const std::string& word) {
    std::string out = "\"";
    // A quote or backslash inside the word gets a backslash in front, so it cannot end the quoted
    // word early and add arguments to the step that perform() puts together.
    for (char c : word) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// "FontsPanel_UI-" and one to nine digits: the names this server hands out.
bool isInstanceName(const std::string& name) {
    const std::string prefix = std::string(kUiApplet) + "-";
    if (name.rfind(prefix, 0) != 0) return false;
    // Nine digits at most keep the number under 1000000000, which fits an unsigned long of 32
    // bits, so the std::stoul in events() cannot overflow on a name that passed here.
    const std::string digits = name.substr(prefix.size());
    return !digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos;
}

// Cuts at a UTF-8 character boundary, so the shortened text stays valid inside JSON. With a limit
// of 2, the three bytes of "aé" are cut at index 2, which is a continuation byte; the cut moves
// back to 1 and "a" remains. The mark appended for the cut adds three bytes, so the result can be
// slightly longer than the limit.
std::string truncated(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    return text.substr(0, cut) + "\xE2\x80\xA6";
}

// Fields that are empty, zero or false are left out, so the page must read a missing field as that
// default.
std::string traceJson(const TraceEvent& t) {
    // Indexed by the numeric value of t.kind, so the order here must match the order of the enum's
    // values, and a new kind needs its word here too.
    static const char* kinds[] = {"sent", "delivered", "reply", "note", "step"};
    std::string j = "{\"kind\":\"" + std::string(kinds[static_cast<int>(t.kind)]) + "\"";
    if (t.seq) j += ",\"seq\":" + std::to_string(t.seq);
    if (!t.from.empty()) j += ",\"from\":" + jsonString(t.from);
    if (!t.to.empty()) j += ",\"to\":" + jsonString(t.to);
    if (!t.name.empty()) j += ",\"name\":" + jsonString(t.name);
    if (!t.summary.empty()) j += ",\"summary\":" + jsonString(t.summary);
    if (!t.payload.empty()) {
        j += ",\"payload\":" + jsonString(truncated(t.payload, kTracePayloadLimit));
        // The full size is sent only when the payload was cut, which tells the page that it holds
        // just the beginning.
        if (t.payload.size() > kTracePayloadLimit) j += ",\"payloadSize\":" + std::to_string(t.payload.size());
    }
    if (!t.reply.empty()) j += ",\"reply\":" + jsonString(truncated(t.reply, kTracePayloadLimit));
    if (!t.text.empty()) j += ",\"text\":" + jsonString(t.text);
    if (t.fromWorker) j += ",\"worker\":true";
    if (t.depth) j += ",\"depth\":" + std::to_string(t.depth);
    return j + "}";
}

// The event streams hold a worker each; the rest of the pool is for the short requests.
GateLimits gateLimits(const LiveOptions& options) {
    GateLimits limits;
    limits.headerTimeout = options.headerTimeout;
    // 16 streams plus 8 gives 24 workers: with every stream taken, eight are still there for
    // steps, files and the shutdown request.
    limits.workers = kMaxClients + 8;
    limits.maxBodyBytes = kMaxBody;
    return limits;
}

// What the container thread is asked to do.
struct Action {
    enum class Kind { Step, Connect, Quit, Shutdown, ProxyAnswer } kind = Kind::Step;
    std::string line;                                                // Step
    std::string instance;                                            // Connect, Quit
    bool reload = false;                                             // Connect
    // perform() sets this without a null check for Step and ProxyAnswer, so both must bring one;
    // the other kinds leave it null. It is shared because the request may time out and return
    // before the loop gets to the action.
    std::shared_ptr<std::promise<std::string>> done;                 // the JSON answer for the page, for Step
    std::optional<std::pair<std::string, std::string>> credentials;  // ProxyAnswer; none: cancelled
};

// Two sides meet here. Request threads check and queue actions and write the event streams, while
// the thread that called run() performs those actions and publishes what came of them. The queue,
// the tab instances and the published state each have their own mutex.
class LiveSession {
public:
    LiveSession(Container& container, ScenarioRunner& runner, const LiveOptions& options, std::ostream& out)
        : container_(container),
          runner_(runner),
          options_(options),
          out_(out),
          hub_(kMaxClients, kMaxQueuedBytesPerClient, kHistoryFrames, kMaxClientsPerAddress),
          token_(randomToken()),
          server_(gateLimits(options)) {}

    int run(const Scenario* scenario);

private:
    bool listen(std::string& error);
    void routes();
    [[nodiscard]] bool admit(const httplib::Request& req, httplib::Response& res) const;
    void events(const httplib::Request& req, httplib::Response& res);
    void step(const httplib::Request& req, httplib::Response& res);
    void quit(const httplib::Request& req, httplib::Response& res);
    void proxy(const httplib::Request& req, httplib::Response& res);
    void serveFile(const fs::path& file, httplib::Response& res) const;
    [[nodiscard]] bool enqueue(Action action);
    void instanceGone(const std::string& instance, const std::shared_ptr<EventHub::Client>& client);

    void loop();
    void perform(Action& action);
    [[nodiscard]] std::string runLine(const std::string& line, bool fromPage = true);
    void publishState();

    Container& container_;
    ScenarioRunner& runner_;
    LiveOptions options_;
    std::ostream& out_;
    EventHub hub_;
    // Set once in the constructor and constant from then on, so request threads read it without a
    // lock.
    const std::string token_;
    // This and port_ are written by listen() before the HTTP thread starts and do not change
    // afterwards, which is why admit() reads them without a lock.
    std::string cookieName_;
    int port_ = 0;
    GatedServer server_;

    // Guards actions_ and accepting_ together: whether an action may still join and its joining
    // the queue are one step.
    std::mutex actionsMutex_;
    std::deque<Action> actions_;
    bool accepting_ = true;
    // Atomic because the signal thread sets it while the loop and the start scenario read it.
    std::atomic<bool> stop_{false};

    // Tab instances and the stream that speaks for each.
    std::mutex instancesMutex_;
    std::map<std::string, std::shared_ptr<EventHub::Client>> instances_;
    // The highest number given out or accepted back so far. It only grows, so a newly made name
    // cannot equal one that is in use.
    unsigned long nextInstance_ = 0;

    struct FamilyFonts {
        std::string name;
        // These are indexes, so they hold only while agentFonts_ keeps its length and order.
        // publishFonts() rebuilds the families whenever either changes.
        std::vector<std::size_t> members;  // its fonts' places in agentFonts_
        std::string json;                  // its fonts, as the pages last heard them
    };
    [[nodiscard]] static std::string fontsEvent(bool reset, const std::vector<const FamilyFonts*>& families);
    [[nodiscard]] std::string familyJson(const FamilyFonts& family) const;
    void publishFonts(std::vector<SyncAgent::FontState> fonts);

    // Guards lastState_, agentFonts_ and families_. It is also held while changes to them are
    // broadcast, so a page that is just connecting sees snapshot and changes in a consistent
    // order.
    std::mutex stateMutex_;
    std::string lastState_;
    std::vector<SyncAgent::FontState> agentFonts_;  // as the pages last heard them
    std::vector<FamilyFonts> families_;             // the agent's families, in the order it lists them
    int scenarioFailures_ = 0;
};

bool LiveSession::listen(std::string& error) {
    // Port 0 lets the system choose. The chosen number is kept because the Host check, the cookie
    // name and the printed address all need the real port.
    if (options_.port == 0) {
        port_ = server_.bind_to_any_port(options_.address);
        if (port_ <= 0) {
            error = "cannot listen on " + options_.address + " (any port)";
            return false;
        }
    } else {
        if (!server_.bind_to_port(options_.address, options_.port)) {
            error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) +
                    " (in use, or not an address of this machine)";
            return false;
        }
        port_ = options_.port;
    }
    // Browsers do not separate cookies by port. With the port in the name, two servers on one
    // machine keep their own tokens instead of overwriting each other's.
    cookieName_ = "fontspanel_token_" + std::to_string(port_);
    return true;
}

// Runs before the routing of a request, so the handlers in routes() need no checks of their own
// for host, token or origin. The headers are set first so that refusals carry them as well.
bool LiveSession::admit(const httplib::Request& req, httplib::Response& res) const {
    securityHeaders(res);
    if (!hostAllowed(req.get_header_value("Host"), port_)) {
        errorReply(res, 403, "this server answers only to its own address (Host refused)");
        return false;
    }
    const bool tokenInQuery = req.has_param("token") && sameSecret(req.get_param_value("token"), token_);
    // The cookie is what later requests rely on: images, fonts and the event stream are fetched by
    // the browser itself, without the token in their address.
    const bool tokenInCookie = sameSecret(cookieValue(req.get_header_value("Cookie"), cookieName_), token_);
    if (!tokenInQuery && !tokenInCookie) {
        errorReply(res, 403, "the token printed at start is needed");
        return false;
    }
    if (req.method == "POST") {
        const std::string origin = req.get_header_value("Origin");
        if (origin != "http://" + req.get_header_value("Host")) {
            errorReply(res, 403, "POSTs are taken only from this server's own page (Origin refused)");
            return false;
        }
    }
    // Set only when the token came in the query and every check has passed. From then on the
    // browser sends the cookie, and the address no longer needs the token.
    if (tokenInQuery) res.set_header("Set-Cookie", cookieName_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
    return true;
}

void LiveSession::serveFile(const fs::path& file, httplib::Response& res) const {
    std::string content;
    std::string error;
    if (!readWholeFile(file, content, error)) {
        errorReply(res, 404, "not found");
        return;
    }
    res.set_content(std::move(content), contentType(file));
}

// Called before listen(), so port_ and cookieName_ are not yet known here. The handlers capture
// this and read them when a request arrives.
void LiveSession::routes() {
    server_.set_payload_max_length(kMaxBody);
    // Small answers and event frames go out at once rather than wait for an acknowledgement.
    server_.set_tcp_nodelay(true);
    // A stream that cannot take a frame for this long is given up (a page that stopped reading).
    server_.set_write_timeout(3, 0);
    server_.set_read_timeout(5, 0);
    // An idle connection kept open by a browser must not hold the shutdown for long.
    server_.set_keep_alive_timeout(1);
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                               : httplib::Server::HandlerResponse::Handled;
    });
    // Answers that already have a body, such as those from errorReply(), stay as they are. Only a
    // bare status from the server itself is given a JSON body.
    server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        securityHeaders(res);
        errorReply(res, res.status, res.status == 413 ? "the request body is too large" : "request refused");
    });
    server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        errorReply(res, 500, "the request failed");
    });

    // By the time this runs, admit() has put the cookie on this same response, so the redirect
    // both stores the token and takes it out of the address bar.
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect(kPagePath, 303); });
    // Tells a page whose stream broke whether this server still knows its token.
    server_.Get("/api/alive", [](const httplib::Request&, httplib::Response& res) { jsonReply(res, 200, "{\"ok\":true}"); });
    server_.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server_.Get(kPagePath, [this](const httplib::Request&, httplib::Response& res) {
        serveFile(options_.webDir / "index.html", res);
    });
    // The pattern allows no slash and a single dot, so the name joined to webDir always lies
    // directly in that directory.
    server_.Get(R"(/ui/panel/fonts/([a-z0-9_-]+\.(js|css|svg)))",
                [this](const httplib::Request& req, httplib::Response& res) {
                    serveFile(options_.webDir / req.matches[1].str(), res);
                });
    // Where the INIT picture paths land, relative to the page.
    server_.Get(R"(/FontsPanel/resource/ui/resources/img/1x/([A-Za-z0-9_-]+\.png))",
                [this](const httplib::Request& req, httplib::Response& res) {
                    serveFile(container_.options().resourceDir / "FontsPanel" / "resource" / "ui" / "resources" /
                                  "img" / "1x" / req.matches[1].str(),
                              res);
                });
    // The agent's font files, for each family's name drawn in its own face.
    server_.Get("/agent/faces", [this](const httplib::Request&, httplib::Response& res) {
        jsonReply(res, 200, agentFacesJson(container_));
    });
    server_.Get(R"(/agent/fonts/([a-z0-9-]{1,80}))", [this](const httplib::Request& req, httplib::Response& res) {
        serveAgentFont(container_, req.matches[1].str(), res);
    });
    server_.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { events(req, res); });
    server_.Post("/api/step", [this](const httplib::Request& req, httplib::Response& res) { step(req, res); });
    server_.Post("/api/quit", [this](const httplib::Request& req, httplib::Response& res) { quit(req, res); });
    server_.Post("/api/proxy", [this](const httplib::Request& req, httplib::Response& res) { proxy(req, res); });
    // Answers 202 since the shutdown is only queued at this point; the loop sets stop_ when it
    // reaches the action.
    server_.Post("/api/shutdown", [this](const httplib::Request&, httplib::Response& res) {
        if (!enqueue(Action{Action::Kind::Shutdown, {}, {}, false, nullptr, {}}))
            return errorReply(res, 503, "the session is ending");
        jsonReply(res, 202, "{\"ok\":true}");
    });
}

// The way from the request threads to the loop. On false the action and its promise are gone, so a
// caller must reply at once and not wait on the future.
bool LiveSession::enqueue(Action action) {
    {
        std::lock_guard lock(actionsMutex_);
        if (!accepting_ || actions_.size() >= kMaxPendingActions) return false;
        actions_.push_back(std::move(action));
    }
    // Called after the lock is released, so the loop's thread does not wake up only to wait for
    // the same mutex.
    container_.wake();
    return true;
}

// Names the tab, connects it to the hub, sends what is already known, queues the "ui-init" step
// and then turns the response into an endless stream. From the map entry on, each way out goes
// through instanceGone(), which undoes the registration.
void LiveSession::events(const httplib::Request& req, httplib::Response& res) {
    std::string instance = req.get_param_value("instance");
    std::shared_ptr<EventHub::Client> client;
    {
        // Held from the choice of the name until its entry in the map, so two tabs that ask for
        // the same name at once cannot both get it.
        std::lock_guard lock(instancesMutex_);
        // A reloaded tab keeps its instance unless another tab speaks for it now.
        if (!isInstanceName(instance) || instances_.count(instance)) {
            instance = std::string(kUiApplet) + "-" + std::to_string(++nextInstance_);
        } else {
            // After a restart the counter is 0 while an old tab may still ask for
            // "FontsPanel_UI-7". The counter then moves to 7 and the next new tab becomes 8. A
            // duplicated tab that also asks for 7 finds it taken and gets a new number.
            nextInstance_ = std::max(nextInstance_, std::stoul(instance.substr(instance.find('-') + 1)));
        }
        client = hub_.connect(instance, req.remote_addr);
        if (!client) return errorReply(res, 503, "too many open pages, or the session is ending");
        instances_[instance] = client;
    }
    hub_.send(client, "hello", "{\"instance\":" + jsonString(instance) + "}");
    {
        // The client joined the hub before this snapshot is read, and publishState() broadcasts
        // under the same mutex. A change therefore either is in the snapshot or follows it as a
        // broadcast; none falls between.
        std::lock_guard lock(stateMutex_);
        if (!lastState_.empty()) hub_.send(client, "state", lastState_);
        std::vector<const FamilyFonts*> all;
        for (const FamilyFonts& f : families_) all.push_back(&f);
        // Sent as a reset with all families, since a page that has just connected has nothing to
        // which changes could be applied.
        if (!all.empty()) hub_.send(client, "fonts", fontsEvent(true, all));
    }
    // The step itself runs later on the loop's thread. If the queue refuses it, the tab has to be
    // unregistered here, because no stream exists yet whose end would do so.
    if (!enqueue(Action{Action::Kind::Connect, {}, instance, req.get_param_value("reload") == "1", nullptr, {}})) {
        instanceGone(instance, client);
        return errorReply(res, 503, "the container is busy or ending");
    }
    // Asks a reverse proxy that honours this header to pass events on at once instead of
    // collecting them.
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, client](size_t, httplib::DataSink& sink) {
            std::string frames;
            // Blocks this worker until frames arrive or the heartbeat passes. False ends the
            // stream, while true with empty frames means only that nothing happened in that time.
            if (!hub_.next(client, frames, kHeartbeat)) {
                // Dropped or ending: close the stream; a page that is still open reconnects.
                sink.done();
                return true;
            }
            // A comment line now and then finds out when the tab is gone.
            if (frames.empty()) frames = ":\n\n";
            // A failed write returns false, which makes the server give up the connection; the
            // callback below then unregisters the tab.
            return sink.write(frames.data(), frames.size());
        },
        [this, client, instance](bool) { instanceGone(instance, client); });
}

// May run twice for one client, once from quit() and once when its stream ends. The entry is
// erased under the lock by whichever comes first, so just one "ui-quit" is queued.
void LiveSession::instanceGone(const std::string& instance, const std::shared_ptr<EventHub::Client>& client) {
    hub_.disconnect(client);
    bool quit = false;
    {
        std::lock_guard lock(instancesMutex_);
        const auto found = instances_.find(instance);
        // Compares the client as well as the name: once a reloaded tab has taken the name over,
        // the late end of the old stream must not remove the new one.
        if (found != instances_.end() && found->second == client) {
            instances_.erase(found);
            quit = true;
        }
    }
    // A refusal is ignored on purpose: no one waits for this action, and once the session is
    // ending the queue takes nothing more.
    if (quit) (void)enqueue(Action{Action::Kind::Quit, {}, instance, false, nullptr, {}});
}

void LiveSession::quit(const httplib::Request& req, httplib::Response& res) {
    const std::string instance = req.get_param_value("instance");
    std::shared_ptr<EventHub::Client> client;
    {
        std::lock_guard lock(instancesMutex_);
        const auto found = instances_.find(instance);
        if (found != instances_.end()) client = found->second;
    }
    if (!client) return errorReply(res, 404, "no open page has that instance");
    // Dropping the client makes the open stream's next() return false, so the stream closes from
    // the server's side. instanceGone() follows at once rather than waiting for that.
    hub_.drop(client);
    instanceGone(instance, client);
    jsonReply(res, 200, "{\"ok\":true}");
}

// The person's answer to the container's proxy dialog: a form with user and
// password, or with cancel. The password goes to the panel only.
void LiveSession::proxy(const httplib::Request& req, httplib::Response& res) {
    Action action;
    action.kind = Action::Kind::ProxyAnswer;
    // Without "cancel" both fields must be present, though either may be empty. With "cancel"
    // credentials stays unset, which is how the applet learns of the cancellation.
    if (!req.has_param("cancel")) {
        if (!req.has_param("user") || !req.has_param("password"))
            return errorReply(res, 400, "the proxy answer needs user and password, or cancel");
        const std::string user = req.get_param_value("user");
        const std::string password = req.get_param_value("password");
        if (!isValidUtf8(user) || !isValidUtf8(password)) return errorReply(res, 400, "the credentials are not UTF-8");
        action.credentials.emplace(user, password);
    }
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = done->get_future();
    action.done = done;
    if (!enqueue(std::move(action))) return errorReply(res, 503, "the container is busy or ending");
    // On a timeout the action stays queued and may still be carried out. Its copy of the shared
    // promise keeps the later set_value valid.
    if (answer.wait_for(kActionTimeout) != std::future_status::ready)
        return errorReply(res, 503, "the container did not get to the answer in time");
    const std::string json = answer.get();
    // 409 stands for an answer that came while no proxy dialog was open.
    jsonReply(res, json.rfind("{\"error\"", 0) == 0 ? 409 : 200, json);
}

// Checks the text here, on the request's thread, so that malformed input never takes a place in
// the queue. It then waits for the JSON that runLine() makes and derives the status from how that
// text begins.
void LiveSession::step(const httplib::Request& req, httplib::Response& res) {
    const std::string& line = req.body;
    if (line.empty()) return errorReply(res, 400, "the body must be one scenario step");
    if (!isValidUtf8(line)) return errorReply(res, 400, "the step is not UTF-8 text");
    // A line break would let one request carry several scenario lines, while the answer has room
    // for the result of one.
    if (line.find_first_of("\r\n") != std::string::npos)
        return errorReply(res, 400, "one step per request, on one line");
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = done->get_future();
    if (!enqueue(Action{Action::Kind::Step, line, {}, false, done, {}}))
        return errorReply(res, 503, "the container is busy or ending");
    if (answer.wait_for(kActionTimeout) != std::future_status::ready)
        return errorReply(res, 503, "the container did not get to the step in time");
    // Refused steps are the page's mistake (400); a step that ran and failed is 422.
    const std::string json = answer.get();
    // The prefixes must match what runLine() builds, down to the missing blanks; with a blank
    // after the colon a failed step would be reported as 200.
    jsonReply(res, json.rfind("{\"error\"", 0) == 0 ? 400 : json.rfind("{\"ok\":false", 0) == 0 ? 422 : 200, json);
}

// Parses one line and performs it on the calling thread. The result has three shapes: "error" when
// the step was not run, "ok":false with the runner's message when it ran and failed, and
// "ok":true.
std::string LiveSession::runLine(const std::string& line, bool fromPage) {
    Scenario parsed;
    std::string error;
    if (!parseScenario(line, "page", parsed, error)) return "{\"error\":" + jsonString(error) + "}";
    // A line can parse without error and still hold no step, so this check also protects the
    // front() below.
    if (parsed.steps.size() != 1) return "{\"error\":\"one step per request\"}";
    const Step& s = parsed.steps.front();
    // The steps the session writes itself, "ui-init" and "ui-quit", pass fromPage as false, since
    // they are deliberately not in liveSteps().
    if (fromPage && !liveSteps().count(s.name))
        return "{\"error\":" + jsonString("\"" + s.name + "\" is not a step the page may take") + "}";
    const int failed = runner_.perform(s);
    if (failed != 0) return "{\"ok\":false,\"failure\":" + jsonString(runner_.lastFailure()) + "}";
    return "{\"ok\":true}";
}

// Runs on the loop's thread, one action at a time, and outside actionsMutex_, so pages can queue
// more while a step takes its time.
void LiveSession::perform(Action& action) {
    switch (action.kind) {
        case Action::Kind::Step: action.done->set_value(runLine(action.line)); break;
        case Action::Kind::Connect:
            (void)runLine(
                "ui-init instance=" + quotedWord(action.instance) + " reload=" + (action.reload ? "true" : "false"),
                false);
            break;
        case Action::Kind::Quit: (void)runLine("ui-quit instance=" + quotedWord(action.instance), false); break;
        case Action::Kind::Shutdown: stop_ = true; break;
        case Action::Kind::ProxyAnswer: {
            const bool open = container_.act([&](Parties& p, const Context& ctx) {
                return p.containerApplet.answerProxyDialog(action.credentials, ctx);
            });
            // The container is pumped before the promise is set, so the page gets its answer after
            // the consequences have been worked through.
            container_.pump();
            action.done->set_value(open ? "{\"ok\":true}" : "{\"error\":\"no proxy dialog is open\"}");
            break;
        }
    }
}

// Builds the whole state as one JSON text and broadcasts it only if it differs from the last. The
// loop calls this at least about once a second, so an idle session stays quiet. The text that
// inspect() returns is still open; the ledger, the instances and the closing brace are added after
// it.
void LiveSession::publishState() {
    std::vector<SyncAgent::FontState> fonts;
    long traceDropped = 0;
    std::string j = container_.inspect([&](const Parties& p, Trace& trace) {
        traceDropped = trace.droppedMessages();
        std::string s = "{\"icon\":" + jsonString(p.containerApplet.icon());
        if (const auto& alert = p.containerApplet.alert()) {
            s += ",\"alert\":{\"type\":" + jsonString(alert->type) + ",\"iconType\":" + jsonString(alert->iconType) +
                 ",\"heading\":" + jsonString(alert->heading) + ",\"subHeading\":" + jsonString(alert->subHeading) +
                 ",\"okText\":" + jsonString(alert->okText) + ",\"items\":[";
            for (std::size_t i = 0; i < alert->items.size(); ++i) {
                const auto& item = alert->items[i];
                s += std::string(i ? "," : "") + "{\"heading\":" + jsonString(item.heading) +
                     ",\"subHeading\":" + jsonString(item.subHeading) + ",\"linkText\":" + jsonString(item.linkText) +
                     "}";
            }
            s += "]}";
        }
        const auto& opened = p.containerApplet.opened();
        s += ",\"opened\":[";
        // Only the last 20 entries go out: with 25 opened, first is 5 and entries 5 to 24 are
        // sent. openedCount still gives the full 25.
        const std::size_t first = opened.size() > 20 ? opened.size() - 20 : 0;
        for (std::size_t i = first; i < opened.size(); ++i)
            s += std::string(i > first ? "," : "") + jsonString(opened[i]);
        s += "],\"openedCount\":" + std::to_string(opened.size());
        s += ",\"hidden\":[";
        bool firstHidden = true;
        for (const std::string& h : p.containerApplet.hidden()) {
            s += std::string(firstHidden ? "" : ",") + jsonString(h);
            firstHidden = false;
        }
        s += "],\"proxyRequired\":" + std::string(p.containerApplet.proxyRequired() ? "true" : "false");
        s += ",\"proxyUser\":" + jsonString(p.containerApplet.proxyUser());
        s += ",\"proxyDialog\":" + std::string(p.containerApplet.proxyDialogOpen() ? "true" : "false");
        const auto answer = p.agent.prefsAnswer();
        s += ",\"prefsAnswer\":\"" +
             std::string(answer == SyncAgent::PrefsAnswer::Success   ? "success"
                         : answer == SyncAgent::PrefsAnswer::Failure ? "failure"
                                                                     : "none") +
             "\",\"agentSync\":" + jsonString(p.agent.syncStatus());
        s += ",\"locale\":" + jsonString(p.localization.locale());
        // The agent's fonts go out per family, and only the families that changed (publishFonts).
        fonts = p.agent.fontStates();
        s += ",\"processes\":[";
        bool firstProcess = true;
        // For each process the state holds the number of messages received and the latest one
        // only, so it does not grow with the length of an inbox.
        for (const auto& [name, inbox] : p.commandCentre.inboxes()) {
            s += std::string(firstProcess ? "" : ",") + "{\"name\":" + jsonString(name) +
                 ",\"received\":" + std::to_string(inbox.size());
            if (!inbox.empty())
                s += ",\"last\":" + jsonString(inbox.back().message) +
                     ",\"payload\":" + jsonString(truncated(inbox.back().payload, kTracePayloadLimit));
            s += "}";
            firstProcess = false;
        }
        s += "]";
        return s;
    });
    const Container::Ledger l = container_.ledger();
    j += ",\"ledger\":{\"handedToLibrary\":" + std::to_string(l.handedToLibrary) +
         ",\"outstanding\":" + std::to_string(l.outstanding) +
         ",\"unknownReleases\":" + std::to_string(l.unknownReleases) +
         ",\"fromLibrary\":" + std::to_string(l.fromLibrary) +
         ",\"libraryReleaseFailures\":" + std::to_string(l.libraryReleaseFailures) +
         ",\"traceDropped\":" + std::to_string(traceDropped) + "}";
    {
        // Released before stateMutex_ is taken below. events() also takes the two one after the
        // other and never nested, so they cannot deadlock.
        std::lock_guard lock(instancesMutex_);
        j += ",\"instances\":[";
        bool firstInstance = true;
        for (const auto& [name, client] : instances_) {
            j += std::string(firstInstance ? "" : ",") + jsonString(name);
            firstInstance = false;
        }
        j += "]";
    }
    j += ",\"running\":" + std::string(container_.running() ? "true" : "false") + "}";
    std::lock_guard lock(stateMutex_);
    // Comes before the comparison with lastState_, because the state text does not hold the fonts
    // and a change in them alone must still go out. stateMutex_ has to be held for this call.
    publishFonts(std::move(fonts));
    if (j == lastState_) return;
    lastState_ = j;
    hub_.broadcast("state", j);
}

// With reset true the page replaces its whole list by these families; with false only the named
// ones changed. Each family's json is inserted as it is, so familyJson() must have filled it
// before.
std::string LiveSession::fontsEvent(bool reset, const std::vector<const FamilyFonts*>& families) {
    std::string j = "{\"reset\":" + std::string(reset ? "true" : "false") + ",\"families\":[";
    for (std::size_t i = 0; i < families.size(); ++i)
        j += std::string(i ? "," : "") + "{\"family\":" + jsonString(families[i]->name) +
             ",\"fonts\":" + families[i]->json + "}";
    return j + "]}";
}

std::string LiveSession::familyJson(const FamilyFonts& family) const {
    std::string j = "[";
    for (const std::size_t i : family.members) {
        const SyncAgent::FontState& f = agentFonts_[i];
        // A length of 1 means that only the opening bracket is there, so the first font gets no
        // comma.
        j += std::string(j.size() > 1 ? "," : "") + "{\"id\":" + jsonString(f.id) +
             ",\"variation\":" + jsonString(f.variation) + ",\"status\":" + jsonString(f.status) + "}";
    }
    return j + "]";
}

// A family's fonts are sent again only when one of them changed: with
// thousands of families a push touches one, and the pages redraw that one.
// Comparing costs a walk over the fonts; text is made only for what changed.
void LiveSession::publishFonts(std::vector<SyncAgent::FontState> fonts) {
    // A font added, removed, moved or put in another family makes the stored indexes useless, so
    // it forces a full rebuild. A change of status or variation alone does not.
    bool reset = fonts.size() != agentFonts_.size();
    for (std::size_t i = 0; !reset && i < fonts.size(); ++i)
        reset = fonts[i].id != agentFonts_[i].id || fonts[i].family != agentFonts_[i].family;
    std::vector<const FamilyFonts*> changed;
    if (reset) {
        agentFonts_ = std::move(fonts);
        families_.clear();
        std::map<std::string, std::size_t> place;
        for (std::size_t i = 0; i < agentFonts_.size(); ++i) {
            // Groups fonts by family in order of first appearance. Families A, B, A give A place 0
            // with members 0 and 2, and B place 1 with member 1. families_.size() is read before
            // the push_back, so it is exactly the place the new family will get.
            const auto [at, added] = place.emplace(agentFonts_[i].family, families_.size());
            if (added) families_.push_back({agentFonts_[i].family, {}, {}});
            families_[at->second].members.push_back(i);
        }
        // Pointers into families_ are taken only in this second pass; taken while the vector was
        // still growing, they could be left dangling.
        for (FamilyFonts& f : families_) {
            f.json = familyJson(f);
            changed.push_back(&f);
        }
    } else {
        // Filled in ascending order, which the binary_search below depends on.
        std::vector<std::size_t> differ;
        for (std::size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i].status != agentFonts_[i].status || fonts[i].variation != agentFonts_[i].variation)
                differ.push_back(i);
        if (differ.empty()) return;
        // Must come after the comparison above, which needs the old values, and before
        // familyJson(), which reads the new ones from agentFonts_.
        agentFonts_ = std::move(fonts);
        for (FamilyFonts& f : families_) {
            const bool touched = std::any_of(f.members.begin(), f.members.end(), [&](std::size_t i) {
                return std::binary_search(differ.begin(), differ.end(), i);
            });
            if (!touched) continue;
            f.json = familyJson(f);
            changed.push_back(&f);
        }
    }
    if (!changed.empty()) hub_.broadcast("fonts", fontsEvent(reset, changed));
}

// Each round empties the queue, lets the container work, draws, publishes and then sleeps until
// woken, or for a second at most. Actions left behind by a stop are answered in run().
void LiveSession::loop() {
    while (!stop_ && container_.running()) {
        for (;;) {
            Action action;
            {
                std::lock_guard lock(actionsMutex_);
                if (actions_.empty()) break;
                action = std::move(actions_.front());
                actions_.pop_front();
            }
            perform(action);
            // Checked after each action, so nothing queued behind a shutdown is carried out any
            // more.
            if (stop_ || !container_.running()) break;
        }
        container_.pump();
        container_.drawIfChanged();
        publishState();
        // Comes after publishState(), so the effects of the last action are still published, but
        // no more time is spent waiting.
        if (stop_) break;
        container_.waitForWork(1000ms);
    }
}

// Ctrl-C and SIGTERM arrive on a thread of their own, which asks the loop to stop.
class SignalWatcher {
public:
    // sigwait can take only signals that are blocked; otherwise their default action would end the
    // process before the container is shut down.
    SignalWatcher() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        // Blocked before any other thread starts, so that every thread inherits it.
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
        // Writing to a tab that has closed raises SIGPIPE, which would kill the process. Ignored,
        // it turns into a failed write, and that ends the one stream.
        std::signal(SIGPIPE, SIG_IGN);
    }
    void start(std::function<void()> onSignal) {
        thread_ = std::thread([this, onSignal = std::move(onSignal)] {
            int received = 0;
            while (sigwait(&set_, &received) == 0) {
                if (finished_) return;
                onSignal();
            }
        });
    }
    ~SignalWatcher() {
        // After an early return from run() the thread was never started, and only the signal mask
        // has to be restored.
        if (thread_.joinable()) {
            // Set before the signal is sent: the thread wakes from sigwait, sees the flag and
            // returns without calling onSignal.
            finished_ = true;
            pthread_kill(thread_.native_handle(), SIGTERM);
            thread_.join();
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t set_{};
    sigset_t previous_{};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// Binds, sets up the observer, starts the HTTP thread, plays the scenario, loops, and then takes
// everything down in a fixed order. Returns 2 when the start failed, 1 when the shutdown was not
// clean or scenario steps failed, and 0 otherwise.
int LiveSession::run(const Scenario* scenario) {
    // Declared first so that the signals are blocked before the HTTP thread is created, and the
    // old mask returns only after all else here is gone.
    SignalWatcher signals;
    std::string error;
    if (options_.webDir.empty() || !fs::exists(options_.webDir / "index.html")) {
        std::cerr << "fontspanel-host: the page's files are not in " << options_.webDir << "\n";
        return 2;
    }
    routes();
    // Only binds. Accepting starts later on the HTTP thread, so a port in use is reported before
    // the container is touched.
    if (!listen(error)) {
        std::cerr << "fontspanel-host: " << error << "\n";
        return 2;
    }
    const std::string shown =
        options_.address.find(':') != std::string::npos ? "[" + options_.address + "]" : options_.address;
    out_ << "serving the panel at http://" << shown << ":" << port_ << "/?token=" << token_ << std::endl;
    if (!isLoopback(options_.address))
        std::cerr << "fontspanel-host: note: serving on " << options_.address
                  << ", not the loopback address; anyone who can reach it and has the token can use the panel\n";

    container_.act([](Parties& p, const Context&) { p.containerApplet.setInteractiveProxyDialog(true); });
    container_.inspect([this](const Parties&, Trace& trace) {
        trace.setWindow(options_.traceWindowBytes);
        trace.setObserver([this](const TraceEvent& t) {
            // Messages for the panel go out a second time as "ui" with their whole payload,
            // because the page acts on them. The "trace" copy below may be cut to
            // kTracePayloadLimit.
            if (t.kind == TraceEvent::Kind::Sent && t.targetID == kUiApplet && t.message)
                hub_.broadcast("ui", "{\"seq\":" + std::to_string(t.seq) + ",\"name\":" + jsonString(t.name) +
                                         ",\"payload\":" + jsonString(t.message->payload) + "}");
            hub_.broadcast("trace", traceJson(t), true);
        });
    });
    signals.start([this] {
        stop_ = true;
        container_.wake();
    });
    // Pages can connect while the scenario below is still playing; their actions wait in the queue
    // until loop() begins.
    std::thread http([this] { server_.listen_after_bind(); });

    bool startFailed = false;
    if (scenario)
        for (const Step& s : scenario->steps) {
            if (stop_) break;  // Ctrl-C while the scene is being set
            const int failed = runner_.perform(s);
            // A negative result means that the scenario cannot go on and ends the start. A
            // positive one is a count of failures: results of 0, 1 and 2 leave scenarioFailures_
            // at 3, and the session still opens.
            if (failed < 0) {
                startFailed = true;
                break;
            }
            scenarioFailures_ += failed;
        }
    // Starts the container if the scenario did not. If the scenario shut it down itself, that
    // stands: loop() finds it not running and returns at once.
    if (!stop_ && !startFailed && !container_.running() && !runner_.shutDown()) {
        Scenario start;
        startFailed = !parseScenario("start", "live", start, error) || runner_.perform(start.steps.front()) < 0;
    }
    if (!startFailed) loop();

    {
        std::lock_guard lock(actionsMutex_);
        // Set under the same lock that empties the queue, so each action is either answered here
        // or refused by enqueue(). Otherwise a request could sit out its full ten seconds and hold
        // up the join below.
        accepting_ = false;
        for (Action& a : actions_)
            if (a.done) a.done->set_value("{\"error\":\"the session ended\"}");
        actions_.clear();
    }
    bool clean = true;
    std::string problems;
    if (container_.running()) clean = container_.shutdown(problems);
    if (!clean) std::cerr << "fontspanel-host: error: " << problems << "\n";
    // Published after the shutdown, so pages see running as false and the final ledger before the
    // goodbye.
    publishState();
    hub_.broadcast("bye", "{\"problems\":" + jsonString(problems) + "}");
    // The goodbye is queued before the hub closes. Closing lets the streams end, which frees their
    // workers so that the server can stop.
    hub_.close();
    // The last frames (the goodbye) must reach the pages before the server stops writing.
    hub_.waitUntilEmpty(1000ms);
    server_.stop();
    http.join();
    // The container outlives this session, and the observer holds a pointer to it, so it must be
    // removed before run() returns.
    container_.inspect([](const Parties&, Trace& trace) { trace.setObserver(nullptr); });
    if (startFailed) return 2;
    return !clean || scenarioFailures_ > 0 ? 1 : 0;
}

}  // namespace

// Splits the address from the port and writes to out only once both have passed; on failure out is
// unchanged. Whether the address can be used shows only when listen() binds it.
bool parseServeAddress(const std::string& text, LiveOptions& out, std::string& error) {
    std::string address;
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos) {
            error = "\"" + text + "\" is not [ADDRESS]:PORT";
            return false;
        }
        // For "[::1]:8080" the "]:" is at index 4, which gives "::1" and "8080".
        address = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) {
            error = "\"" + text + "\" is not ADDRESS:PORT";
            return false;
        }
        address = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    // ":8080" therefore means loopback, not all interfaces.
    if (address.empty()) address = "127.0.0.1";
    char* end = nullptr;
    const long port = std::strtol(portText.c_str(), &end, 10);
    // An empty text needs its own check, because strtol then leaves end at the terminator and
    // returns 0, which would pass as "any free port". A number too large for a long comes back as
    // the largest long and fails the range check.
    if (portText.empty() || *end != '\0' || port < 0 || port > 65535) {
        error = "\"" + portText + "\" is not a port number (0 picks a free one)";
        return false;
    }
    out.address = address;
    out.port = static_cast<int>(port);
    return true;
}

// The session lives only for this call and keeps references to container, runner and out, while
// the options are copied. Blocks until the session ends and returns the exit code from run().
int runLiveSession(Container& container, ScenarioRunner& runner, const Scenario* scenario, const LiveOptions& options,
                   std::ostream& out) {
    LiveSession session(container, runner, options, out);
    return session.run(scenario);
}

}  // namespace host
