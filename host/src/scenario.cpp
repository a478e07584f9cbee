// SPDX-License-Identifier: MIT
// Scenario parsing and running; see scenario.h and host/README.md.
#include "scenario.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "files.h"
#include "xml_util.h"

namespace host {
namespace {

// The preference-tab actions the panel knows (HandlePrefMessagesFromUI's UserAction).
constexpr std::initializer_list<const char*> kPrefActions = {"SyncOn", "fontShowOsNotification", "fontShowHomeFeed"};

// When a step may run: before the panel starts, while it runs, after it stopped.
enum Phase : unsigned { kBefore = 1, kDuring = 2, kAfter = 4 };

// One word of a scenario line. quoteAt and start keep what unquoting loses: whether an equals sign
// stood outside the quotes, and where the raw text resumes for a payload taken as written.
struct Token {
    std::string text;
    bool quoted = false;
    std::size_t quoteAt = std::string::npos;  // where in text the first quoted part begins
    std::size_t start = 0;                    // offset in the line
};

// Splits at blanks; "..." groups words (\" and \\ inside), also after key=.
bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error) {
    // For click family="My Font" the second token has the text family=My Font, start 6 and quoteAt
    // 7. Tokens are appended to what the vector already holds.
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size()) break;
        Token t;
        t.start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            if (line[i] != '"') {
                t.text += line[i++];
                continue;
            }
            if (!t.quoted) t.quoteAt = t.text.size();
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // A backslash before anything other than a quote or another backslash stays in the
                // text as a plain character, so "C:\dir" needs no doubling.
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    t.text += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    t.text += line[i++];
                }
            }
            // Applies to the whole line, payloads and notes included, since the line is split
            // before its step is known.
            if (!closed) {
                error = "unclosed quote";
                return false;
            }
        }
        // Pushed even when its text is empty, so "" counts as an argument.
        tokens.push_back(std::move(t));
    }
    return true;
}

std::optional<long> number(const std::string& text) {
    // from_chars takes no leading blank or plus sign, and the end check refuses trailing text:
    // "250" gives 250, while "250ms", "-5", empty text and a value too large for long give
    // nothing.
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

std::string oneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    // Empty text means the value is allowed. With yes and no allowed, "maybe" gives: "maybe" is
    // not one of yes|no.
    for (const char* a : allowed)
        if (value == a) return {};
    std::string list;
    for (const char* a : allowed) list += (list.empty() ? "" : "|") + std::string(a);
    return "\"" + value + "\" is not one of " + list;
}

// Declared ahead because the two types refer to each other: StepRun holds a reference to a form,
// and a form's run takes a StepRun.
struct StepForm;

}  // namespace

// One step being run: what its handler may reach of the runner.
struct StepRun {
    ScenarioRunner& runner;
    const Step& step;
    const StepForm& form;

    [[nodiscard]] const std::vector<std::string>& args() const { return step.args; }
    // No bounds check here: parseLine has already held the count to the form's minArgs and
    // maxArgs, so a handler may index the required arguments freely and must look at args().size()
    // for optional ones.
    [[nodiscard]] const std::string& arg(std::size_t i) const { return step.args[i]; }
    // The fallback stands in for an absent option only; one given with an empty value, such as
    // user=, returns the empty text.
    [[nodiscard]] std::string named(const char* key, const char* fallback = "") const {
        const auto found = step.named.find(key);
        return found == step.named.end() ? std::string(fallback) : found->second;
    }
    [[nodiscard]] Container& container() const { return runner.container_; }
    void deliver(const std::string& source, const std::string& message, const std::string& payload) const {
        runner.deliver(source, message, payload);
    }
    void fail(const std::string& what) const { runner.fail(step, what); }
    // Fails the step with the problem `look` finds in the parties, if any.
    template <class Look>
    void expect(Look look) const {
        // The problem is carried out of the callback before it is reported, because fail() calls
        // inspect() itself.
        std::string problem = runner.container_.inspect([&](const Parties& p, Trace&) { return look(p); });
        if (!problem.empty()) fail(problem);
    }
    [[nodiscard]] std::uint64_t workerUpdatesAtStep() const { return runner.workerUpdatesAtStep_; }
    [[nodiscard]] std::uint64_t stepDoneAt() const { return runner.stepDoneAt_; }
    [[nodiscard]] std::chrono::milliseconds waitTimeout() const { return runner.waitTimeout_; }
    [[nodiscard]] std::chrono::milliseconds tick() const { return runner.tick_; }
    [[nodiscard]] bool ensureStarted() const { return runner.ensureStarted(step); }
    void markShutDown() const { runner.shutDown_ = true; }
};

namespace {

// A step's row: its words, its arguments, when it may run, its own value check
// and its handler. A step that just delivers a fixed message names it in
// source and message and runs deliverFixed.
struct StepForm {
    const char* name;
    int minArgs;
    int maxArgs;
    std::vector<std::string> named;
    bool rest;  // the last argument is the rest of the line, as written
    // A bit mask of Phase values. A form with kDuring alone also makes execute() start the panel
    // when it is not running.
    unsigned phases;
    bool observing;  // only waits or looks; wait-ui refers to the last step that acts
    const char* usage;
    std::string (*check)(const Step&);  // what is wrong with the step's values, or the empty text
    void (*run)(const StepRun&);
    // Both texts must be set in a row that runs deliverFixed, which builds strings from them;
    // other rows leave them null.
    const char* source = nullptr;
    const char* message = nullptr;
};

std::string checkNumber(const std::string& text) {
    return number(text) ? std::string() : "\"" + text + "\" is not a number";
}

// Values of options that several steps share.
std::string checkNamedValues(const Step& s) {
    if (const auto t = s.named.find("timeout"); t != s.named.end() && !number(t->second))
        return "timeout \"" + t->second + "\" is not a number of milliseconds";
    if (const auto r = s.named.find("reload"); r != s.named.end()) return oneOf(r->second, {"true", "false"});
    return {};
}

std::string serialized(const pugi::xml_document& doc) {
    return xml::serialize(doc);
}

void deliverFixed(const StepRun& r) {
    r.deliver(r.form.source, r.form.message, "");
}

// Prints its own heading, which is why execute() skips the usual trace line for this step.
void note(const StepRun& r) {
    r.container().inspect(
        [&](const Parties&, Trace& trace) { trace.print("\n== " + (r.args().empty() ? "" : r.arg(0))); });
}

void locale(const StepRun& r) {
    r.container().act([&](Parties& p, const Context&) { p.localization.setLocale(r.arg(0)); });
}

// Stored with global off and persist on, so the value is in the file before the next step runs; a
// failed write fails the step.
void pref(const StepRun& r) {
    std::string error;
    if (!r.container().act(
            [&](Parties& p, const Context&) { return p.prefs.set(r.arg(0), r.arg(1), r.arg(2), false, true, error); }))
        r.fail(error);
}

// Clearing a key that is not stored passes, since erase() reports success for it.
void prefClear(const StepRun& r) {
    std::string error;
    if (!r.container().act([&](Parties& p, const Context&) { return p.prefs.erase(r.arg(0), r.arg(1), error); }))
        r.fail(error);
}

void panelHidden(const StepRun& r) {
    r.container().act([&](Parties& p, const Context&) { p.containerApplet.setHidden(r.arg(0), r.arg(1) == "yes"); });
}

void proxyRequired(const StepRun& r) {
    r.container().act([&](Parties& p, const Context&) { p.containerApplet.setProxyRequired(r.arg(0) == "yes"); });
}

void proxyCredentials(const StepRun& r) {
    r.container().act([&](Parties& p, const Context&) { p.containerApplet.setProxyCredentials(r.arg(0), r.arg(1)); });
}

// checkPrefsAnswer lets three words through, so the last branch stands for "none" and not for a
// misspelling.
void agentPrefsAnswer(const StepRun& r) {
    const auto answer = r.arg(0) == "success"   ? SyncAgent::PrefsAnswer::Success
                        : r.arg(0) == "failure" ? SyncAgent::PrefsAnswer::Failure
                                                : SyncAgent::PrefsAnswer::None;
    r.container().act([&](Parties& p, const Context&) { p.agent.setPrefsAnswer(answer); });
}

// The agent changes its library; what it pushes goes through the command centre.
template <class Change>
void agentChange(const StepRun& r, Change change) {
    std::string error;
    const bool ok = r.container().act([&](Parties& p, const Context& ctx) {
        std::vector<Envelope> pushes;
        const bool done = change(p.agent, pushes, error, ctx);
        // Relayed even when the change reports failure, within the same act() call, so whatever
        // the agent announced before failing is passed on.
        for (const Envelope& push : pushes) p.commandCentre.relay(push, ctx);
        return done;
    });
    if (!ok) r.fail(error);
}

void agentAddFamily(const StepRun& r) {
    agentChange(r, [&](SyncAgent& agent, std::vector<Envelope>& pushes, std::string& error, const Context&) {
        return agent.addFamily(r.arg(0), pushes, error);
    });
}

void agentRemoveFamily(const StepRun& r) {
    agentChange(r, [&](SyncAgent& agent, std::vector<Envelope>& pushes, std::string& error, const Context& ctx) {
        return agent.removeFamily(r.arg(0), pushes, error, ctx);
    });
}

void agentSet(const StepRun& r) {
    agentChange(r, [&](SyncAgent& agent, std::vector<Envelope>& pushes, std::string& error, const Context&) {
        return agent.setStatus(r.arg(0), r.arg(1), r.named("conflict"), pushes, error);
    });
}

// Without COUNT the agent is given 0. The dereference relies on checkLastNumber having accepted
// the text during parsing.
void agentProgress(const StepRun& r) {
    agentChange(r, [&](SyncAgent& agent, std::vector<Envelope>& pushes, std::string& error, const Context& ctx) {
        return agent.progress(r.args().empty() ? 0 : static_cast<std::size_t>(*number(r.arg(0))), pushes, error, ctx);
    });
}

void start(const StepRun& r) {
    (void)r.ensureStarted();
}

// The flag is set even when the shutdown reports problems, so a later step cannot start a second
// session.
void shutdown(const StepRun& r) {
    std::string problems;
    if (!r.container().shutdown(problems)) r.fail(problems);
    r.markShutDown();
}

// The elements are written even when their option is missing: the proxy texts are then empty, and
// the user falls back to a fixed name.
void signIn(const StepRun& r) {
    pugi::xml_document doc;
    pugi::xml_node data = doc.append_child("SignInData");
    xml::addText(data, "userID", r.named("user", "user@example.test"));
    pugi::xml_node proxy = data.append_child("proxy-preferences");
    xml::addText(proxy, "proxy-user", r.named("proxy-user"));
    xml::addText(proxy, "proxy-password", r.named("proxy-password"));
    r.deliver("Core", "SignInComplete", serialized(doc));
}

void userContext(const StepRun& r) {
    pugi::xml_document doc;
    pugi::xml_node features = doc.append_child("userContext").append_child("feature-response");
    const auto entry = [&features](const char* id, const std::string& state) {
        pugi::xml_node e = features.append_child("feature-entry");
        e.append_attribute("id").set_value(id);
        e.append_attribute("state").set_value(state.c_str());
    };
    // count() rather than the value decides, so an option given as panel-enabled= still sends an
    // entry with an empty state, while an omitted one sends none.
    if (r.step.named.count("panel-enabled"))
        entry("com.tarnis.fram.vel.v1.fontsPanelEnabled", r.named("panel-enabled"));
    if (r.step.named.count("default-sync"))
        entry("com.tarnis.fram.vel.v1.fonts.defaultFontSync", r.named("default-sync"));
    r.deliver("Core", "UserContextData", serialized(doc));
}

void showView(const StepRun& r) {
    pugi::xml_document doc;
    xml::addText(doc.append_child("data"), "isvisible", r.arg(0));
    r.deliver("Q7Container_BL", "ShowView", serialized(doc));
}

void uiInit(const StepRun& r) {
    pugi::xml_document doc;
    pugi::xml_node data = doc.append_child("data");
    xml::addText(data, "uiInstanceID", r.named("instance", "FontsPanel_UI-1"));
    xml::addText(data, "reloadData", r.named("reload", "false"));
    r.deliver("FontsPanel_UI", "Init", serialized(doc));
}

// The payload is the bare instance ID, not XML. Its default equals that of uiInit, so ui-init and
// ui-quit without options speak of the same instance.
void uiQuit(const StepRun& r) {
    r.deliver("FontsPanel_UI", "OnUIQuit", r.named("instance", "FontsPanel_UI-1"));
}

void click(const StepRun& r) {
    // The change is looked up under inspect() but posted after it has returned; an empty result
    // fails the step, and nothing is sent.
    const auto change = r.container().inspect(
        [&](const Parties& p, Trace&) { return p.core.propertyChange(r.arg(0), r.named("family")); });
    if (!change) return r.fail("no applet registered the click property \"" + r.arg(0) + "\" with the core");
    r.container().post(Delivery{*change, "Core"});
    r.container().pump();
}

void prefUi(const StepRun& r) {
    pugi::xml_document doc;
    pugi::xml_node data = doc.append_child("data");
    xml::addText(data, "UserAction", r.arg(0));
    xml::addText(data, "Value", r.arg(1));
    r.deliver("FontsPanel_UI", "HandlePrefMessagesFromUI", serialized(doc));
}

void alertChoose(const StepRun& r) {
    // choose() receives N as typed, 0 being the alert's own button. The message below names two
    // causes because a missing alert and a choice out of range both come back empty.
    const auto action = r.container().act([&](Parties& p, const Context&) {
        return p.containerApplet.choose(static_cast<std::size_t>(*number(r.arg(0))));
    });
    if (!action) return r.fail("no alert is open, or it has no choice " + r.arg(0));
    r.container().post(Delivery{*action, ""});
    r.container().pump();
}

// Escape in the alert: it closes, and its receiver hears nothing.
void alertDismiss(const StepRun& r) {
    if (!r.container().act([](Parties& p, const Context&) { return p.containerApplet.dismiss(); }))
        r.fail("no alert is open");
}

// An outside process sends through the command centre.
void relayFromProcess(const StepRun& r, std::string message, std::string payload) {
    // The process is registered before the message is relayed, in one act() call; pump() follows
    // outside it to carry what was queued.
    Envelope e;
    e.sourceID = r.arg(0);
    e.sourceVersion = "1.0";
    e.async = true;
    e.message = std::move(message);
    e.payload = std::move(payload);
    r.container().act([&](Parties& p, const Context& ctx) {
        p.commandCentre.addProcess(r.arg(0));
        p.commandCentre.relay(e, ctx);
    });
    r.container().pump();
}

// A null sync leaves the element out, which is how the payload of the get request differs from
// that of the set request.
std::string syncStatusRequest(const StepRun& r, const char* sync) {
    pugi::xml_document doc;
    pugi::xml_node request = doc.append_child("request");
    xml::addText(request, "request-id", r.arg(1));
    if (sync) xml::addText(request, "sync", sync);
    return serialized(doc);
}

void externalGet(const StepRun& r) {
    relayFromProcess(r, "velx.fonts.getGlyphOnFontsSyncStatusRequest", syncStatusRequest(r, nullptr));
}

void externalSet(const StepRun& r) {
    relayFromProcess(r, "velx.fonts.setGlyphOnFontsSyncStatusRequest", syncStatusRequest(r, r.arg(2).c_str()));
}

void external(const StepRun& r) {
    relayFromProcess(r, r.arg(1), r.args().size() > 2 ? r.arg(2) : "");
}

void send(const StepRun& r) {
    r.deliver(r.arg(0), r.arg(1), r.args().size() > 2 ? r.arg(2) : "");
}

// Without screen= this measures against the last acting step through two marks: the count of
// worker updates taken before that step ran, and the delivery mark taken after its queue was
// pumped.
void waitUi(const StepRun& r) {
    Container& container = r.container();
    const std::string screen = r.named("screen");
    const auto timeout =
        r.step.named.count("timeout") ? std::chrono::milliseconds(*number(r.named("timeout", "0"))) : r.waitTimeout();
    bool done = false;
    if (!screen.empty()) {
        // Tests the current screen, not a change, so a screen already showing counts as reached.
        done = container.waitFor([&](const Parties& p) { return p.ui.screen() == screen; }, timeout);
    } else {
        // An update that came after the step's last delivery shows all of the step. One that
        // came in the middle does not: the worker sends another within a tick. Only when none
        // follows was the step's last change already in it.
        const std::uint64_t since = r.workerUpdatesAtStep();
        const std::uint64_t after = r.stepDoneAt();
        const auto complete = [after](const Parties& p) { return p.ui.lastWorkerUpdateAt > after; };
        // Long enough for a few ticks, capped by the timeout. With a 100 ms tick and a 2000 ms
        // timeout, grace is 350 ms and the last wait below gets 1650 ms; with a 200 ms timeout,
        // grace takes all 200 and leaves 0.
        const auto grace = std::min(timeout, 3 * r.tick() + std::chrono::milliseconds(50));
        done = container.waitFor(complete, grace);
        if (!done) {
            // Say 4 updates had been counted when the step began and 5 are in now: if grace passed
            // with no further one, the fifth came midway and is accepted. If the count is still 4,
            // nothing has answered the step yet, and the rest of the timeout is spent waiting.
            done = container.inspect([since](const Parties& p, Trace&) { return p.ui.workerUpdates > since; }) ||
                   container.waitFor(complete, timeout - grace);
        }
    }
    if (!done)
        r.fail("no " + (screen.empty() ? std::string("update from the panel's worker") : "switch to " + screen) +
               " reached the user interface within " + std::to_string(timeout.count()) + " ms");
}

// The predicate never holds, so waitFor runs its full time; its false result is the normal outcome
// here and is dropped.
void sleepFor(const StepRun& r) {
    (void)r.container().waitFor([](const Parties&) { return false; }, std::chrono::milliseconds(*number(r.arg(0))));
}

void show(const StepRun& r) {
    r.container().act([](Parties& p, const Context&) {
        // Only marks the picture as stale; perform() has it drawn once the handler has returned.
        p.ui.screenDirty = true;
        p.ui.prefsDirty = p.ui.prefsDirty || !p.ui.preferences().empty();
    });
}

void expectPref(const StepRun& r) {
    // What counts is what reached the disk.
    const std::filesystem::path file = r.container().inspect([](const Parties& p, Trace&) { return p.prefs.file(); });
    // A second store on the same file, since the container's own may hold values that were not
    // saved. The local configuration path stays empty because load() does not use it.
    PrefsStore stored(file, {});
    std::string error;
    if (!stored.load(error)) return r.fail(error);
    const auto value = stored.value(r.arg(0), r.arg(1));
    const std::string seen = value ? "\"" + *value + "\"" : "unset";
    // "unset" is reserved for a missing key, and a missing file satisfies it too, because load()
    // treats it as an empty store.
    const bool ok = r.arg(2) == "unset" ? !value : value && *value == r.arg(2);
    if (!ok) r.fail(r.arg(1) + " is " + seen + " in " + file.string() + ", expected " + r.arg(2));
}

void expectScreen(const StepRun& r) {
    r.expect([&](const Parties& p) -> std::string {
        // After SIGNOUT the last screen is gone until the next INIT.
        if (p.ui.signedOut()) return "the user interface is signed out, expected " + r.arg(0);
        if (p.ui.screen() != r.arg(0))
            return "the user interface shows \"" + p.ui.screen() + "\", expected " + r.arg(0);
        return {};
    });
}

void expectSignedOut(const StepRun& r) {
    r.expect([](const Parties& p) -> std::string {
        if (p.ui.signedOut()) return {};
        return "the user interface is not signed out; it shows \"" +
               (p.ui.screen().empty() ? std::string("no screen") : p.ui.screen()) + "\"";
    });
}

void expectRow(const StepRun& r) {
    r.expect([&](const Parties& p) -> std::string {
        const std::string& family = r.arg(0);
        // Null when there is no such row: "absent" passes on null, and any other state needs a row
        // to compare with.
        const UiApplet::Row* row = p.ui.row(family);
        if (r.arg(1) == "absent")
            return row ? "the user interface shows a row for \"" + family + "\" (" + row->state + ")" : "";
        if (!row) return "the user interface has no row for \"" + family + "\"";
        if (row->state != r.arg(1)) return "the row of \"" + family + "\" is " + row->state + ", expected " + r.arg(1);
        return {};
    });
}

void expectIcon(const StepRun& r) {
    r.expect([&](const Parties& p) -> std::string {
        if (p.containerApplet.icon() == r.arg(0)) return {};
        return "the icon is " + p.containerApplet.icon() + ", expected " + r.arg(0);
    });
}

void expectOpened(const StepRun& r) {
    r.expect([&](const Parties& p) -> std::string {
        const auto& opened = p.containerApplet.opened();
        if (opened.empty()) return "nothing was opened";
        if (opened.back().find(r.arg(0)) == std::string::npos)
            return "the last address opened is " + opened.back() + ", which lacks " + r.arg(0);
        return {};
    });
}

void expectExternal(const StepRun& r) {
    r.expect([&](const Parties& p) -> std::string {
        const std::string& process = r.arg(0);
        // Judges the newest message only. The XPath query has already compiled once in checkXPath,
        // so a syntax error shows up at parsing and not here.
        const auto inbox = p.commandCentre.inbox(process);
        pugi::xml_document doc;
        if (inbox.empty()) return process + " received nothing";
        if (!xml::parse(inbox.back().payload, doc)) return process + " received a payload that is not XML";
        if (const std::string value = xml::text(doc, r.arg(1).c_str()); value != r.arg(2))
            return process + "'s last message (" + inbox.back().message + ") has " + r.arg(1) + " = \"" + value +
                   "\", expected " + r.arg(2);
        return {};
    });
}

void expectAnalytics(const StepRun& r) {
    r.expect([&](const Parties& p) -> std::string {
        // Matches the event code as the whole line or as its first word: X1 finds "X1" and "X1 ok"
        // but not "X12".
        for (const std::string& line : p.analytics.lines())
            if (line == r.arg(0) || line.rfind(r.arg(0) + " ", 0) == 0) return {};
        return "no analytics event " + r.arg(0) + " in this session";
    });
}

void expectAlertItems(const StepRun& r) {
    r.expect([&](const Parties& p) -> std::string {
        const auto& alert = p.containerApplet.alert();
        if (!alert) return "no alert is open";
        if (std::to_string(alert->items.size()) != r.arg(0))
            return "the alert lists " + std::to_string(alert->items.size()) + " items, expected " + r.arg(0);
        return {};
    });
}

void expectSyncing(const StepRun& r) {
    r.expect([&](const Parties& p) -> std::string {
        if (p.ui.syncingLine() == r.arg(0)) return {};
        return "the syncing line reads \"" + p.ui.syncingLine() + "\", expected \"" + r.arg(0) + "\"";
    });
}

std::string checkYesNo1(const Step& s) {
    return oneOf(s.args[1], {"yes", "no"});
}
std::string checkYesNo0(const Step& s) {
    return oneOf(s.args[0], {"yes", "no"});
}
std::string checkShowView(const Step& s) {
    return oneOf(s.args[0], {"1", "0"});
}
std::string checkPrefAction(const Step& s) {
    return oneOf(s.args[0], kPrefActions);
}
std::string checkPrefsAnswer(const Step& s) {
    return oneOf(s.args[0], {"success", "failure", "none"});
}
std::string checkFontStatus(const Step& s) {
    if (isFontStatus(s.args[1])) return {};
    return oneOf(s.args[1], {"activated", "deactivated", "downloading", "downloadFailed", "conflict"});
}
// No argument passes, for steps such as agent progress whose number is optional.
std::string checkLastNumber(const Step& s) {
    return s.args.empty() ? std::string() : checkNumber(s.args.back());
}
std::string checkXPath(const Step& s) {
    // pugixml compiles the query in the constructor and throws on bad syntax. Building it here
    // turns that into a message with the scenario's line, before any step has run.
    try {
        const pugi::xpath_query query(s.args[1].c_str());
        (void)query;
    } catch (const pugi::xpath_exception& e) {
        return "\"" + s.args[1] + "\" is not an XPath query: " + e.what();
    }
    return {};
}

// The three masks have the values 7, 3 and 6. A step with kBefore may run without a panel, and one
// with kAfter stays allowed after shutdown.
constexpr unsigned kAnyTime = kBefore | kDuring | kAfter;
constexpr unsigned kSetUp = kBefore | kDuring;
constexpr unsigned kLooking = kDuring | kAfter;

// Every scenario step, in the order host/README.md describes them.
const std::vector<StepForm>& stepForms() {
    static const std::vector<StepForm> table = {
        {"locale", 1, 1, {}, false, kBefore, false, "locale NAME", nullptr, locale},
        {"pref", 3, 3, {}, false, kSetUp, false, "pref DOMAIN KEY VALUE", nullptr, pref},
        {"pref-clear", 2, 2, {}, false, kSetUp, false, "pref-clear DOMAIN KEY", nullptr, prefClear},
        {"panel-hidden", 2, 2, {}, false, kSetUp, false, "panel-hidden APPLET yes|no", checkYesNo1, panelHidden},
        {"proxy-required", 1, 1, {}, false, kSetUp, false, "proxy-required yes|no", checkYesNo0, proxyRequired},
        {"proxy-credentials",
         2,
         2,
         {},
         false,
         kSetUp,
         false,
         "proxy-credentials USER PASSWORD",
         nullptr,
         proxyCredentials},
        {"agent prefs-answer",
         1,
         1,
         {},
         false,
         kSetUp,
         false,
         "agent prefs-answer success|failure|none",
         checkPrefsAnswer,
         agentPrefsAnswer},
        {"agent add-family", 1, 1, {}, false, kDuring, false, "agent add-family FAMILY", nullptr, agentAddFamily},
        {"agent progress", 0, 1, {}, false, kDuring, false, "agent progress [COUNT]", checkLastNumber, agentProgress},
        {"agent set",
         2,
         2,
         {"conflict"},
         false,
         kDuring,
         false,
         "agent set FONT-ID STATUS [conflict=NAME]",
         checkFontStatus,
         agentSet},
        {"agent remove-family",
         1,
         1,
         {},
         false,
         kDuring,
         false,
         "agent remove-family FAMILY",
         nullptr,
         agentRemoveFamily},
        {"start", 0, 0, {}, false, kBefore, false, "start", nullptr, start},
        {"shutdown", 0, 0, {}, false, kDuring, false, "shutdown", nullptr, shutdown},
        {"vesker-launched",
         0,
         0,
         {},
         false,
         kDuring,
         false,
         "vesker-launched",
         nullptr,
         deliverFixed,
         "Core",
         "veskerLaunched"},
        {"vesker-terminated",
         0,
         0,
         {},
         false,
         kDuring,
         false,
         "vesker-terminated",
         nullptr,
         deliverFixed,
         "Core",
         "veskerTerminated"},
        {"sign-in",
         0,
         0,
         {"user", "proxy-user", "proxy-password"},
         false,
         kDuring,
         false,
         "sign-in [user=NAME] [proxy-user=USER] [proxy-password=PASSWORD]",
         nullptr,
         signIn},
        {"sign-out", 0, 0, {}, false, kDuring, false, "sign-out", nullptr, deliverFixed, "Core", "SigningOut"},
        {"user-context",
         0,
         0,
         {"panel-enabled", "default-sync"},
         false,
         kDuring,
         false,
         "user-context [panel-enabled=STATE] [default-sync=STATE]",
         nullptr,
         userContext},
        {"show-view", 1, 1, {}, false, kDuring, false, "show-view 1|0", checkShowView, showView},
        {"periodic-refresh",
         0,
         0,
         {},
         false,
         kDuring,
         false,
         "periodic-refresh",
         nullptr,
         deliverFixed,
         "Q7Container_BL",
         "PeriodicRefresh"},
        {"freeze", 0, 0, {}, false, kDuring, false, "freeze", nullptr, deliverFixed, "Q7Container_BL", "freezePanel"},
        {"unfreeze",
         0,
         0,
         {},
         false,
         kDuring,
         false,
         "unfreeze",
         nullptr,
         deliverFixed,
         "Q7Container_BL",
         "unFreezePanel"},
        {"prefs-metadata",
         0,
         0,
         {},
         false,
         kDuring,
         false,
         "prefs-metadata",
         nullptr,
         deliverFixed,
         "Q7Container_BL",
         "GetPreferencesMetadata"},
        {"prefs-view",
         0,
         0,
         {},
         false,
         kDuring,
         false,
         "prefs-view",
         nullptr,
         deliverFixed,
         "Q7Container_BL",
         "CreatePrefsView"},
        {"prefs-showing",
         0,
         0,
         {},
         false,
         kDuring,
         false,
         "prefs-showing",
         nullptr,
         deliverFixed,
         "Q7Container_BL",
         "ShowingPreferences"},
        {"ui-init",
         0,
         0,
         {"instance", "reload"},
         false,
         kDuring,
         false,
         "ui-init [instance=ID] [reload=true|false]",
         nullptr,
         uiInit},
        {"ui-quit", 0, 0, {"instance"}, false, kDuring, false, "ui-quit [instance=ID]", nullptr, uiQuit},
        {"click", 1, 1, {"family"}, false, kDuring, false, "click PROPERTY [family=NAME]", nullptr, click},
        {"pref-ui",
         2,
         2,
         {},
         false,
         kDuring,
         false,
         "pref-ui ACTION VALUE   (ACTION: SyncOn, fontShowOsNotification or fontShowHomeFeed; VALUE true is on)",
         checkPrefAction,
         prefUi},
        {"no-internet-retry",
         0,
         0,
         {},
         false,
         kDuring,
         false,
         "no-internet-retry",
         nullptr,
         deliverFixed,
         "FontsPanel_UI",
         "NoInternetScrimClick"},
        {"alert-choose",
         1,
         1,
         {},
         false,
         kDuring,
         false,
         "alert-choose N   (0: the alert's own button)",
         checkLastNumber,
         alertChoose},
        {"alert-dismiss",
         0,
         0,
         {},
         false,
         kDuring,
         false,
         "alert-dismiss   (closes the alert without a choice)",
         nullptr,
         alertDismiss},
        {"external-get", 2, 2, {}, false, kDuring, false, "external-get PROCESS REQUEST-ID", nullptr, externalGet},
        {"external-set",
         3,
         3,
         {},
         false,
         kDuring,
         false,
         "external-set PROCESS REQUEST-ID on|off",
         nullptr,
         externalSet},
        {"external", 2, 3, {}, true, kDuring, false, "external PROCESS MESSAGE [PAYLOAD...]", nullptr, external},
        {"send", 2, 3, {}, true, kDuring, false, "send SOURCE MESSAGE [PAYLOAD...]", nullptr, send},
        {"wait-ui",
         0,
         0,
         {"screen", "timeout"},
         false,
         kDuring,
         true,
         "wait-ui [screen=NAME] [timeout=MS]",
         nullptr,
         waitUi},
        {"sleep", 1, 1, {}, false, kDuring, true, "sleep MS", checkLastNumber, sleepFor},
        {"show", 0, 0, {}, false, kLooking, true, "show", nullptr, show},
        {"note", 0, 1, {}, true, kAnyTime, true, "note TEXT...", nullptr, note},
        {"expect screen", 1, 1, {}, false, kLooking, true, "expect screen NAME", nullptr, expectScreen},
        {"expect row", 2, 2, {}, false, kLooking, true, "expect row FAMILY STATE|absent", nullptr, expectRow},
        {"expect pref", 3, 3, {}, false, kAnyTime, true, "expect pref DOMAIN KEY VALUE|unset", nullptr, expectPref},
        {"expect icon", 1, 1, {}, false, kLooking, true, "expect icon NAME", nullptr, expectIcon},
        {"expect opened", 1, 1, {}, false, kLooking, true, "expect opened TEXT", nullptr, expectOpened},
        {"expect external",
         3,
         3,
         {},
         false,
         kLooking,
         true,
         "expect external PROCESS XPATH VALUE",
         checkXPath,
         expectExternal},
        {"expect analytics", 1, 1, {}, false, kLooking, true, "expect analytics EVENT-CODE", nullptr, expectAnalytics},
        {"expect alert-items",
         1,
         1,
         {},
         false,
         kLooking,
         true,
         "expect alert-items N",
         checkLastNumber,
         expectAlertItems},
        {"expect syncing", 1, 1, {}, false, kLooking, true, "expect syncing TEXT", nullptr, expectSyncing},
        {"expect signed-out", 0, 0, {}, false, kLooking, true, "expect signed-out", nullptr, expectSignedOut},
    };
    // Built on the first call and not changed afterwards, so pointers and references to its rows
    // stay valid while scenarios run. The rows are positional: their values must follow the order
    // of StepForm's fields.
    return table;
}

// Names of agent and expect steps hold both words, as parseLine joins them. Null means an unknown
// step; perform() and execute() do not test for it, so they must be given steps that came through
// parseLine.
const StepForm* findForm(const std::string& name) {
    for (const StepForm& s : stepForms())
        if (name == s.name) return &s;
    return nullptr;
}

// What a scenario's earlier lines decide about the later ones.
struct ParseState {
    bool sawLibraryStep = false;
    bool sawStart = false;
    bool sawShutdown = false;
};

// Fills step from one line (comments and blank lines already left out); returns
// what is wrong with it, or the empty text.
std::string parseLine(const std::string& line, std::size_t first, Step& step, ParseState& state) {
    // The order matters: splitting, finding the form, sorting out arguments, checking their count
    // and then their values, and last the order of steps. A line that is refused returns before it
    // can change state.
    std::vector<Token> tokens;
    std::string tokenError;
    if (!tokenize(line, tokens, tokenError)) return tokenError;

    step.text = line.substr(first);
    std::size_t next = 1;
    step.name = tokens[0].text;
    // These two words are prefixes: agent set A B gives the name "agent set" and starts the
    // arguments at the third token. On its own, either word stays an unknown step.
    if ((step.name == "agent" || step.name == "expect") && tokens.size() > 1) {
        step.name += " " + tokens[1].text;
        next = 2;
    }
    const StepForm* form = findForm(step.name);
    if (!form) return "unknown step \"" + step.name + "\"";
    for (std::size_t i = next; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // True for the token that starts the last allowed argument: for send, with maxArgs 3, the
        // one met when two arguments are stored; for note, the first.
        const bool lastPositional = form->rest && static_cast<int>(step.args.size()) == form->maxArgs - 1;
        if (lastPositional) {
            // The payload as written, with one pair of surrounding quotes taken off.
            std::string rest = line.substr(t.start);
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
            // A lone "a \"b\"" becomes a "b", with quotes and escapes resolved. In "a" b the
            // quoted token is not the last one, so the text stays as written, quotes included.
            if (i + 1 == tokens.size() && t.quoted && rest.front() == '"') rest = t.text;
            step.args.push_back(rest);
            break;
        }
        // The position is compared with quoteAt: in family="a=b" the sign is at 6 and the quote at
        // 7, so it is an option; in "a=b" the sign is at 1 and the quote at 0, so it is not.
        const std::size_t equals = t.text.find('=');
        // key="two words" is an option; "a=b" in quotes is a plain argument.
        if (equals != std::string::npos && equals > 0 && equals < t.quoteAt) {
            const std::string key = t.text.substr(0, equals);
            bool known = false;
            for (const std::string& n : form->named) known = known || n == key;
            if (known) {
                step.named[key] = t.text.substr(equals + 1);
                continue;
            }
            // Steps without options take name=value as a plain argument, so pref D K a=b stores
            // a=b. Steps with options refuse it, which catches a misspelled option; there a plain
            // argument with an equals sign needs quotes.
            if (!form->named.empty()) return "unknown option \"" + key + "\"; usage: " + form->usage;
        }
        step.args.push_back(t.text);
    }
    const int count = static_cast<int>(step.args.size());
    // Must precede form->check, whose functions index args without testing the count.
    if (count < form->minArgs || count > form->maxArgs)
        return "wrong number of arguments; usage: " + std::string(form->usage);
    if (form->check)
        if (std::string bad = form->check(step); !bad.empty()) return bad;
    if (const std::string bad = checkNamedValues(step); !bad.empty()) return bad;
    // Passwords are never echoed into the trace.
    if (step.name == "proxy-credentials") step.text = "proxy-credentials \"" + step.args[0] + "\" ***";
    // The text is put together again from the parsed options with the password replaced. This has
    // to happen before the step is run, as execute() prints step.text.
    if (step.named.count("proxy-password")) {
        step.text = step.name;
        for (const auto& [key, value] : step.named)
            step.text += " " + key + "=\"" + (key == "proxy-password" ? std::string("***") : value) + "\"";
    }

    // A step is refused after shutdown unless its mask has kAfter, so expect and note remain
    // usable there.
    if (state.sawShutdown && !(form->phases & kAfter)) return "\"" + step.name + "\" after shutdown";
    // Steps such as pref and proxy-required may come before start and leave this false; ui-init or
    // expect screen set it.
    if (!(form->phases & kBefore)) state.sawLibraryStep = true;
    if (step.name == "start") {
        if (state.sawStart || state.sawLibraryStep) return "start must come once, before the session's first step";
        state.sawStart = true;
    }
    if (step.name == "locale" && (state.sawStart || state.sawLibraryStep))
        return "locale must come before the panel starts (it asks for its locale at start)";
    if (step.name == "shutdown") state.sawShutdown = true;
    return {};
}

}  // namespace

// Resets out and error, then reads the whole text. On false, out still holds the steps that
// parsed, so the caller must go by the result and not by whether steps is empty.
bool parseScenario(std::string_view text, const std::string& fileName, Scenario& out, std::string& error) {
    out.file = fileName;
    out.steps.clear();
    error.clear();
    ParseState state;
    std::size_t at = 0;
    int lineNumber = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(at, end - at));
        const int firstLine = ++lineNumber;
        at = end + 1;
        // A line ending in a backslash continues on the next one.
        while (!line.empty() && (line.back() == '\\' || line.back() == '\r')) {
            // Removing the carriage return first lets a backslash before a CRLF ending be seen as
            // the last character.
            if (line.back() == '\r') {
                line.pop_back();
                continue;
            }
            line.pop_back();
            if (at > text.size()) break;
            std::size_t next = text.find('\n', at);
            if (next == std::string_view::npos) next = text.size();
            // The parts are joined by a blank, so a word cannot be split across lines. The loop
            // then looks at the end of the joined line, which allows further continuations.
            line += " " + std::string(text.substr(at, next - at));
            at = next + 1;
            ++lineNumber;
        }
        const std::size_t first = line.find_first_not_of(" \t");
        // Tested after joining, so a comment ending in a backslash takes the next line with it.
        if (first != std::string::npos && line[first] != '#') {
            Step step;
            step.file = fileName;
            step.line = firstLine;
            // Every mistake of the file is reported, not only the first.
            if (const std::string what = parseLine(line, first, step, state); !what.empty())
                error += (error.empty() ? "" : "\n") + fileName + ":" + std::to_string(firstLine) + ": " + what;
            else
                out.steps.push_back(std::move(step));
        }
        if (end == text.size()) break;
    }
    return error.empty();
}

bool loadScenario(const std::filesystem::path& file, Scenario& out, std::string& error) {
    std::string text;
    if (!readWholeFile(file, text, error)) return false;
    return parseScenario(text, displayPath(file), out, error);
}

std::string displayPath(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec) return file.string();
    // Worked out on the text alone, without resolving links. In /work, /work/s/a.txt becomes
    // s/a.txt, whereas /tmp/a.txt would become ../tmp/a.txt and is therefore returned as given.
    const std::filesystem::path relative = (here / file).lexically_normal().lexically_relative(here);
    // Files elsewhere keep the path they were named by.
    if (relative.empty() || *relative.begin() == "..") return file.string();
    return relative.string();
}

std::string scenarioHelp() {
    std::string actions;
    for (const char* a : kPrefActions) actions += (actions.empty() ? "" : ", ") + std::string(a);
    return "Scenario steps are described in host/README.md. pref-ui ACTION VALUE takes the preference-tab\n"
           "actions the panel knows: " +
           actions + ".\n";
}

ScenarioRunner::ScenarioRunner(Container& container, std::chrono::milliseconds waitTimeout,
                               std::chrono::milliseconds tick)
    : container_(container), waitTimeout_(waitTimeout), tick_(tick) {}

int ScenarioRunner::perform(const Step& step) {
    // A handler can fail more than once, so the result is the growth of failures_ and not a yes or
    // no. -1 is kept for a panel that did not start, upon which run() gives up.
    const int before = failures_;
    execute(step);
    if (startFailed_) return -1;
    // Carries what the step queued before the mark below is taken; otherwise stepDoneAt_ could be
    // older than the step's own deliveries, and wait-ui might accept an update that preceded them.
    container_.pump();
    // Observing steps leave the mark alone, so several waits or expectations in a row still refer
    // to the last acting step.
    if (!findForm(step.name)->observing)
        stepDoneAt_ = container_.inspect([](const Parties& p, Trace&) { return p.lastDeliveryDoneAt; });
    container_.drawIfChanged();
    return failures_ - before;
}

int ScenarioRunner::run(const Scenario& scenario) {
    // Each run counts from zero, and a failed step does not stop it: only a panel that cannot
    // start does.
    failures_ = 0;
    for (const Step& step : scenario.steps)
        if (perform(step) < 0) return -1;
    // A scenario that does not end with shutdown is closed here, and problems found then count as
    // one more failure.
    if (container_.running()) {
        std::string problems;
        if (!container_.shutdown(problems)) {
            container_.inspect([&](const Parties&, Trace& trace) { trace.printError("error: " + problems); });
            ++failures_;
        }
    }
    return failures_;
}

// Records and prints, nothing more: the handler goes on unless it returns by itself, which is why
// some write return r.fail(...).
void ScenarioRunner::fail(const Step& step, const std::string& what) {
    ++failures_;
    lastFailure_ = what;
    container_.inspect([&](const Parties&, Trace& trace) {
        trace.printError(step.file + ":" + std::to_string(step.line) + ": FAILED: " + what);
    });
}

bool ScenarioRunner::ensureStarted(const Step& step) {
    if (container_.running()) return true;
    // One runner gives one session: after shutdown a missing panel is a failed step, not a reason
    // to start again.
    if (shutDown_) {
        fail(step, "the panel was shut down");
        return false;
    }
    std::string error;
    if (!container_.start(error)) {
        container_.inspect([&](const Parties&, Trace& trace) { trace.printError("fontspanel-host: " + error); });
        // Kept apart from failures_, so that perform() can tell a panel that did not start from an
        // expectation that did not hold.
        startFailed_ = true;
        return false;
    }
    return true;
}

// toPanel() only puts the message in the outbox; pump() carries it on once act() has returned. The
// envelope is marked async, the default of toPanel().
void ScenarioRunner::deliver(const std::string& source, const std::string& message, const std::string& payload) {
    container_.act([&](Parties&, const Context& ctx) { ctx.toPanel(source, message, payload); });
    container_.pump();
}

void ScenarioRunner::execute(const Step& s) {
    container_.inspect([&](const Parties&, Trace& trace) {
        if (s.name != "note") trace.step(s.file, s.line, s.text);
    });
    const StepForm& form = *findForm(s.name);
    // Only a form whose mask is kDuring alone starts the panel by itself. Steps for setting up run
    // without it, and expectations look at the parties as they are. When the start fails, the
    // handler is not run.
    if (!(form.phases & kBefore) && !(form.phases & kAfter) && !ensureStarted(s)) return;
    // Counted after a possible start and before the handler, so that updates already seen during
    // the start are not credited to the step.
    if (!form.observing)
        workerUpdatesAtStep_ = container_.inspect([](const Parties& p, Trace&) { return p.ui.workerUpdates; });
    // The StepRun lives only for this call, so a handler must not keep a reference to it beyond
    // its return.
    form.run(StepRun{*this, s, form});
}

}  // namespace host
