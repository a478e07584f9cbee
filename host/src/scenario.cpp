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

struct StepForm {
    const char* name;
    int minArgs;
    int maxArgs;
    std::vector<std::string> named;
    bool rest;  // the last argument is the rest of the line, as written
    unsigned phases;
    const char* usage;
};

const std::vector<StepForm>& stepForms() {
    static const std::vector<StepForm> table = {
        {"locale", 1, 1, {}, false, kBefore, "locale NAME"},
        {"pref", 3, 3, {}, false, kBefore | kDuring, "pref DOMAIN KEY VALUE"},
        {"pref-clear", 2, 2, {}, false, kBefore | kDuring, "pref-clear DOMAIN KEY"},
        {"panel-hidden", 2, 2, {}, false, kBefore | kDuring, "panel-hidden APPLET yes|no"},
        {"proxy-required", 1, 1, {}, false, kBefore | kDuring, "proxy-required yes|no"},
        {"proxy-credentials", 2, 2, {}, false, kBefore | kDuring, "proxy-credentials USER PASSWORD"},
        {"agent prefs-answer", 1, 1, {}, false, kBefore | kDuring, "agent prefs-answer success|failure|none"},
        {"agent add-family", 1, 1, {}, false, kDuring, "agent add-family FAMILY"},
        {"agent progress", 0, 1, {}, false, kDuring, "agent progress [COUNT]"},
        {"agent set", 2, 2, {"conflict"}, false, kDuring, "agent set FONT-ID STATUS [conflict=NAME]"},
        {"agent remove-family", 1, 1, {}, false, kDuring, "agent remove-family FAMILY"},
        {"start", 0, 0, {}, false, kBefore, "start"},
        {"shutdown", 0, 0, {}, false, kDuring, "shutdown"},
        {"vesker-launched", 0, 0, {}, false, kDuring, "vesker-launched"},
        {"vesker-terminated", 0, 0, {}, false, kDuring, "vesker-terminated"},
        {"sign-in",
         0,
         0,
         {"user", "proxy-user", "proxy-password"},
         false,
         kDuring,
         "sign-in [user=NAME] [proxy-user=USER] [proxy-password=PASSWORD]"},
        {"sign-out", 0, 0, {}, false, kDuring, "sign-out"},
        {"user-context",
         0,
         0,
         {"panel-enabled", "default-sync"},
         false,
         kDuring,
         "user-context [panel-enabled=STATE] [default-sync=STATE]"},
        {"show-view", 1, 1, {}, false, kDuring, "show-view 1|0"},
        {"periodic-refresh", 0, 0, {}, false, kDuring, "periodic-refresh"},
        {"freeze", 0, 0, {}, false, kDuring, "freeze"},
        {"unfreeze", 0, 0, {}, false, kDuring, "unfreeze"},
        {"prefs-metadata", 0, 0, {}, false, kDuring, "prefs-metadata"},
        {"prefs-view", 0, 0, {}, false, kDuring, "prefs-view"},
        {"prefs-showing", 0, 0, {}, false, kDuring, "prefs-showing"},
        {"ui-init", 0, 0, {"instance", "reload"}, false, kDuring, "ui-init [instance=ID] [reload=true|false]"},
        {"ui-quit", 0, 0, {"instance"}, false, kDuring, "ui-quit [instance=ID]"},
        {"click", 1, 1, {"family"}, false, kDuring, "click PROPERTY [family=NAME]"},
        {"pref-ui",
         2,
         2,
         {},
         false,
         kDuring,
         "pref-ui ACTION VALUE   (ACTION: SyncOn, fontShowOsNotification or fontShowHomeFeed; VALUE true is on)"},
        {"no-internet-retry", 0, 0, {}, false, kDuring, "no-internet-retry"},
        {"alert-choose", 1, 1, {}, false, kDuring, "alert-choose N   (0: the alert's own button)"},
        {"external-get", 2, 2, {}, false, kDuring, "external-get PROCESS REQUEST-ID"},
        {"external-set", 3, 3, {}, false, kDuring, "external-set PROCESS REQUEST-ID on|off"},
        {"external", 2, 3, {}, true, kDuring, "external PROCESS MESSAGE [PAYLOAD...]"},
        {"send", 2, 3, {}, true, kDuring, "send SOURCE MESSAGE [PAYLOAD...]"},
        {"wait-ui", 0, 0, {"screen", "timeout"}, false, kDuring, "wait-ui [screen=NAME] [timeout=MS]"},
        {"sleep", 1, 1, {}, false, kDuring, "sleep MS"},
        {"show", 0, 0, {}, false, kDuring | kAfter, "show"},
        {"note", 0, 1, {}, true, kBefore | kDuring | kAfter, "note TEXT..."},
        {"expect screen", 1, 1, {}, false, kDuring | kAfter, "expect screen NAME"},
        {"expect row", 2, 2, {}, false, kDuring | kAfter, "expect row FAMILY STATE|absent"},
        {"expect pref", 3, 3, {}, false, kBefore | kDuring | kAfter, "expect pref DOMAIN KEY VALUE|unset"},
        {"expect icon", 1, 1, {}, false, kDuring | kAfter, "expect icon NAME"},
        {"expect opened", 1, 1, {}, false, kDuring | kAfter, "expect opened TEXT"},
        {"expect external", 3, 3, {}, false, kDuring | kAfter, "expect external PROCESS XPATH VALUE"},
        {"expect analytics", 1, 1, {}, false, kDuring | kAfter, "expect analytics EVENT-CODE"},
        {"expect alert-items", 1, 1, {}, false, kDuring | kAfter, "expect alert-items N"},
        {"expect syncing", 1, 1, {}, false, kDuring | kAfter, "expect syncing TEXT"},
        {"expect signed-out", 0, 0, {}, false, kDuring | kAfter, "expect signed-out"},
    };
    return table;
}

// Steps that only wait or look; the others act, and wait-ui refers to the last of those.
bool isObserving(const std::string& name) {
    return name == "wait-ui" || name == "sleep" || name == "show" || name == "note" || name.rfind("expect ", 0) == 0;
}

const StepForm* findForm(const std::string& name) {
    for (const StepForm& s : stepForms())
        if (name == s.name) return &s;
    return nullptr;
}

struct Token {
    std::string text;
    bool quoted = false;
    std::size_t quoteAt = std::string::npos;  // where in text the first quoted part begins
    std::size_t start = 0;                    // offset in the line
};

// Splits at blanks; "..." groups words (\" and \\ inside), also after key=.
bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error) {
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
            if (!closed) {
                error = "unclosed quote";
                return false;
            }
        }
        tokens.push_back(std::move(t));
    }
    return true;
}

std::optional<long> number(const std::string& text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

std::string oneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
        if (value == a) return {};
    std::string list;
    for (const char* a : allowed) list += (list.empty() ? "" : "|") + std::string(a);
    return "\"" + value + "\" is not one of " + list;
}

// Checks the values that the step would otherwise trip over when it runs.
std::string checkValues(const Step& s) {
    const auto& a = s.args;
    if (s.name == "panel-hidden") return oneOf(a[1], {"yes", "no"});
    if (s.name == "proxy-required") return oneOf(a[0], {"yes", "no"});
    if (s.name == "show-view") return oneOf(a[0], {"1", "0"});
    if (s.name == "pref-ui") return oneOf(a[0], kPrefActions);
    if (s.name == "agent prefs-answer") return oneOf(a[0], {"success", "failure", "none"});
    if (s.name == "agent set" && !isFontStatus(a[1]))
        return oneOf(a[1], {"activated", "deactivated", "downloading", "downloadFailed", "conflict"});
    if ((s.name == "agent progress" && !a.empty()) || s.name == "sleep" || s.name == "alert-choose" ||
        s.name == "expect alert-items") {
        if (!number(a.back())) return "\"" + a.back() + "\" is not a number";
    }
    if (const auto t = s.named.find("timeout"); t != s.named.end() && !number(t->second))
        return "timeout \"" + t->second + "\" is not a number of milliseconds";
    if (const auto r = s.named.find("reload"); r != s.named.end()) return oneOf(r->second, {"true", "false"});
    if (s.name == "expect external") {
        try {
            const pugi::xpath_query query(a[1].c_str());
            (void)query;
        } catch (const pugi::xpath_exception& e) {
            return "\"" + a[1] + "\" is not an XPath query: " + e.what();
        }
    }
    return {};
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
    std::vector<Token> tokens;
    std::string tokenError;
    if (!tokenize(line, tokens, tokenError)) return tokenError;

    step.text = line.substr(first);
    std::size_t next = 1;
    step.name = tokens[0].text;
    if ((step.name == "agent" || step.name == "expect") && tokens.size() > 1) {
        step.name += " " + tokens[1].text;
        next = 2;
    }
    const StepForm* form = findForm(step.name);
    if (!form) return "unknown step \"" + step.name + "\"";
    for (std::size_t i = next; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const bool lastPositional = form->rest && static_cast<int>(step.args.size()) == form->maxArgs - 1;
        if (lastPositional) {
            // The payload as written, with one pair of surrounding quotes taken off.
            std::string rest = line.substr(t.start);
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
            if (i + 1 == tokens.size() && t.quoted && rest.front() == '"') rest = t.text;
            step.args.push_back(rest);
            break;
        }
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
            if (!form->named.empty()) return "unknown option \"" + key + "\"; usage: " + form->usage;
        }
        step.args.push_back(t.text);
    }
    const int count = static_cast<int>(step.args.size());
    if (count < form->minArgs || count > form->maxArgs)
        return "wrong number of arguments; usage: " + std::string(form->usage);
    if (const std::string bad = checkValues(step); !bad.empty()) return bad;
    // Passwords are never echoed into the trace.
    if (step.name == "proxy-credentials") step.text = "proxy-credentials \"" + step.args[0] + "\" ***";
    if (step.named.count("proxy-password")) {
        step.text = step.name;
        for (const auto& [key, value] : step.named)
            step.text += " " + key + "=\"" + (key == "proxy-password" ? std::string("***") : value) + "\"";
    }

    if (state.sawShutdown && !(form->phases & kAfter)) return "\"" + step.name + "\" after shutdown";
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
            if (line.back() == '\r') {
                line.pop_back();
                continue;
            }
            line.pop_back();
            if (at > text.size()) break;
            std::size_t next = text.find('\n', at);
            if (next == std::string_view::npos) next = text.size();
            line += " " + std::string(text.substr(at, next - at));
            at = next + 1;
            ++lineNumber;
        }
        const std::size_t first = line.find_first_not_of(" \t");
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
    const int before = failures_;
    execute(step);
    if (startFailed_) return -1;
    container_.pump();
    if (!isObserving(step.name))
        stepDoneAt_ = container_.inspect([](const Parties& p, Trace&) { return p.lastDeliveryDoneAt; });
    container_.drawIfChanged();
    return failures_ - before;
}

int ScenarioRunner::run(const Scenario& scenario) {
    failures_ = 0;
    for (const Step& step : scenario.steps)
        if (perform(step) < 0) return -1;
    if (container_.running()) {
        std::string problems;
        if (!container_.shutdown(problems)) {
            container_.inspect([&](const Parties&, Trace& trace) { trace.printError("error: " + problems); });
            ++failures_;
        }
    }
    return failures_;
}

void ScenarioRunner::fail(const Step& step, const std::string& what) {
    ++failures_;
    lastFailure_ = what;
    container_.inspect([&](const Parties&, Trace& trace) {
        trace.printError(step.file + ":" + std::to_string(step.line) + ": FAILED: " + what);
    });
}

bool ScenarioRunner::ensureStarted(const Step& step) {
    if (container_.running()) return true;
    if (shutDown_) {
        fail(step, "the panel was shut down");
        return false;
    }
    std::string error;
    if (!container_.start(error)) {
        container_.inspect([&](const Parties&, Trace& trace) { trace.printError("fontspanel-host: " + error); });
        startFailed_ = true;
        return false;
    }
    return true;
}

void ScenarioRunner::deliver(const std::string& source, const std::string& message, const std::string& payload) {
    container_.act([&](Parties&, const Context& ctx) { ctx.toPanel(source, message, payload); });
    container_.pump();
}

void ScenarioRunner::execute(const Step& s) {
    const std::string& n = s.name;
    const auto& a = s.args;
    const auto named = [&s](const char* key, const char* fallback) {
        const auto found = s.named.find(key);
        return found == s.named.end() ? std::string(fallback) : found->second;
    };
    container_.inspect([&](const Parties&, Trace& trace) {
        if (n != "note") trace.step(s.file, s.line, s.text);
    });
    const StepForm* form = findForm(n);
    const bool observing = isObserving(n);
    if (!(form->phases & kBefore) && !(form->phases & kAfter) && !ensureStarted(s)) return;
    if (!observing)
        workerUpdatesAtStep_ = container_.inspect([](const Parties& p, Trace&) { return p.ui.workerUpdates; });

    if (n.rfind("expect ", 0) == 0) return expect(s);
    if (n == "note") {
        container_.inspect([&](const Parties&, Trace& trace) { trace.print("\n== " + (a.empty() ? "" : a[0])); });
    } else if (n == "locale") {
        container_.act([&](Parties& p, const Context&) { p.localization.setLocale(a[0]); });
    } else if (n == "pref" || n == "pref-clear") {
        std::string error;
        const bool ok = container_.act([&](Parties& p, const Context&) {
            return n == "pref" ? p.prefs.set(a[0], a[1], a[2], false, true, error) : p.prefs.erase(a[0], a[1], error);
        });
        if (!ok) fail(s, error);
    } else if (n == "panel-hidden") {
        container_.act([&](Parties& p, const Context&) { p.containerApplet.setHidden(a[0], a[1] == "yes"); });
    } else if (n == "proxy-required") {
        container_.act([&](Parties& p, const Context&) { p.containerApplet.setProxyRequired(a[0] == "yes"); });
    } else if (n == "proxy-credentials") {
        container_.act([&](Parties& p, const Context&) { p.containerApplet.setProxyCredentials(a[0], a[1]); });
    } else if (n == "agent prefs-answer") {
        const auto answer = a[0] == "success"   ? SyncAgent::PrefsAnswer::Success
                            : a[0] == "failure" ? SyncAgent::PrefsAnswer::Failure
                                                : SyncAgent::PrefsAnswer::None;
        container_.act([&](Parties& p, const Context&) { p.agent.setPrefsAnswer(answer); });
    } else if (n.rfind("agent ", 0) == 0) {
        std::string error;
        const bool ok = container_.act([&](Parties& p, const Context& ctx) {
            std::vector<Envelope> pushes;
            bool done = false;
            if (n == "agent add-family")
                done = p.agent.addFamily(a[0], pushes, error);
            else if (n == "agent remove-family")
                done = p.agent.removeFamily(a[0], pushes, error);
            else if (n == "agent set")
                done = p.agent.setStatus(a[0], a[1], named("conflict", ""), pushes, error);
            else
                done = p.agent.progress(a.empty() ? 0 : static_cast<std::size_t>(*number(a[0])), pushes, error);
            for (const Envelope& push : pushes) p.commandCentre.relay(push, ctx);
            return done;
        });
        if (!ok) fail(s, error);
    } else if (n == "start") {
        (void)ensureStarted(s);
    } else if (n == "shutdown") {
        std::string problems;
        if (!container_.shutdown(problems)) fail(s, problems);
        shutDown_ = true;
    } else if (n == "vesker-launched") {
        deliver("Core", "veskerLaunched", "");
    } else if (n == "vesker-terminated") {
        deliver("Core", "veskerTerminated", "");
    } else if (n == "sign-in") {
        pugi::xml_document doc;
        pugi::xml_node data = doc.append_child("SignInData");
        xml::addText(data, "userID", named("user", "user@example.test"));
        pugi::xml_node proxy = data.append_child("proxy-preferences");
        xml::addText(proxy, "proxy-user", named("proxy-user", ""));
        xml::addText(proxy, "proxy-password", named("proxy-password", ""));
        deliver("Core", "SignInComplete", xml::serialize(doc));
    } else if (n == "sign-out") {
        deliver("Core", "SigningOut", "");
    } else if (n == "user-context") {
        pugi::xml_document doc;
        pugi::xml_node features = doc.append_child("userContext").append_child("feature-response");
        const auto entry = [&features](const char* id, const std::string& state) {
            pugi::xml_node e = features.append_child("feature-entry");
            e.append_attribute("id").set_value(id);
            e.append_attribute("state").set_value(state.c_str());
        };
        if (s.named.count("panel-enabled"))
            entry("com.tarnis.fram.vel.v1.fontsPanelEnabled", named("panel-enabled", ""));
        if (s.named.count("default-sync"))
            entry("com.tarnis.fram.vel.v1.fonts.defaultFontSync", named("default-sync", ""));
        deliver("Core", "UserContextData", xml::serialize(doc));
    } else if (n == "show-view") {
        pugi::xml_document doc;
        xml::addText(doc.append_child("data"), "isvisible", a[0]);
        deliver("Q7Container_BL", "ShowView", xml::serialize(doc));
    } else if (n == "periodic-refresh") {
        deliver("Q7Container_BL", "PeriodicRefresh", "");
    } else if (n == "freeze" || n == "unfreeze") {
        deliver("Q7Container_BL", n == "freeze" ? "freezePanel" : "unFreezePanel", "");
    } else if (n == "prefs-metadata" || n == "prefs-view" || n == "prefs-showing") {
        const char* message = n == "prefs-metadata" ? "GetPreferencesMetadata"
                              : n == "prefs-view"   ? "CreatePrefsView"
                                                    : "ShowingPreferences";
        deliver("Q7Container_BL", message, "");
    } else if (n == "ui-init") {
        pugi::xml_document doc;
        pugi::xml_node data = doc.append_child("data");
        xml::addText(data, "uiInstanceID", named("instance", "FontsPanel_UI-1"));
        xml::addText(data, "reloadData", named("reload", "false"));
        deliver("FontsPanel_UI", "Init", xml::serialize(doc));
    } else if (n == "ui-quit") {
        deliver("FontsPanel_UI", "OnUIQuit", named("instance", "FontsPanel_UI-1"));
    } else if (n == "click") {
        const auto change = container_.inspect(
            [&](const Parties& p, Trace&) { return p.core.propertyChange(a[0], named("family", "")); });
        if (!change) return fail(s, "no applet registered the click property \"" + a[0] + "\" with the core");
        container_.post(Delivery{*change, "Core"});
        container_.pump();
    } else if (n == "pref-ui") {
        pugi::xml_document doc;
        pugi::xml_node data = doc.append_child("data");
        xml::addText(data, "UserAction", a[0]);
        xml::addText(data, "Value", a[1]);
        deliver("FontsPanel_UI", "HandlePrefMessagesFromUI", xml::serialize(doc));
    } else if (n == "no-internet-retry") {
        deliver("FontsPanel_UI", "NoInternetScrimClick", "");
    } else if (n == "alert-choose") {
        const auto action = container_.act([&](Parties& p, const Context&) {
            return p.containerApplet.choose(static_cast<std::size_t>(*number(a[0])));
        });
        if (!action) return fail(s, "no alert is open, or it has no choice " + a[0]);
        container_.post(Delivery{*action, ""});
        container_.pump();
    } else if (n == "external-get" || n == "external-set" || n == "external") {
        Envelope e;
        e.sourceID = a[0];
        e.sourceVersion = "1.0";
        e.async = true;
        if (n == "external") {
            e.message = a[1];
            e.payload = a.size() > 2 ? a[2] : "";
        } else {
            pugi::xml_document doc;
            pugi::xml_node request = doc.append_child("request");
            xml::addText(request, "request-id", a[1]);
            if (n == "external-set") xml::addText(request, "sync", a[2]);
            e.message = n == "external-get" ? "velx.fonts.getGlyphOnFontsSyncStatusRequest"
                                            : "velx.fonts.setGlyphOnFontsSyncStatusRequest";
            e.payload = xml::serialize(doc);
        }
        container_.act([&](Parties& p, const Context& ctx) {
            p.commandCentre.addProcess(a[0]);
            p.commandCentre.relay(e, ctx);
        });
        container_.pump();
    } else if (n == "send") {
        deliver(a[0], a[1], a.size() > 2 ? a[2] : "");
    } else if (n == "wait-ui") {
        const std::string screen = named("screen", "");
        const auto timeout =
            s.named.count("timeout") ? std::chrono::milliseconds(*number(named("timeout", "0"))) : waitTimeout_;
        bool done = false;
        if (!screen.empty()) {
            done = container_.waitFor([&](const Parties& p) { return p.ui.screen() == screen; }, timeout);
        } else {
            // An update that came after the step's last delivery shows all of the step. One that
            // came in the middle does not: the worker sends another within a tick. Only when none
            // follows was the step's last change already in it.
            const std::uint64_t since = workerUpdatesAtStep_;
            const std::uint64_t after = stepDoneAt_;
            const auto complete = [after](const Parties& p) { return p.ui.lastWorkerUpdateAt > after; };
            const auto grace = std::min(timeout, 3 * tick_ + std::chrono::milliseconds(50));
            done = container_.waitFor(complete, grace);
            if (!done) {
                done = container_.inspect([since](const Parties& p, Trace&) { return p.ui.workerUpdates > since; }) ||
                       container_.waitFor(complete, timeout - grace);
            }
        }
        if (!done)
            fail(s, "no " + (screen.empty() ? std::string("update from the panel's worker") : "switch to " + screen) +
                        " reached the user interface within " + std::to_string(timeout.count()) + " ms");
    } else if (n == "sleep") {
        (void)container_.waitFor([](const Parties&) { return false; }, std::chrono::milliseconds(*number(a[0])));
    } else if (n == "show") {
        container_.act([](Parties& p, const Context&) {
            p.ui.screenDirty = true;
            p.ui.prefsDirty = p.ui.prefsDirty || !p.ui.preferences().empty();
        });
    }
}

void ScenarioRunner::expect(const Step& s) {
    const auto& a = s.args;
    const std::string& n = s.name;
    std::string problem;
    if (n == "expect pref") {
        // What counts is what reached the disk.
        const std::filesystem::path file = container_.inspect([](const Parties& p, Trace&) { return p.prefs.file(); });
        PrefsStore stored(file, {});
        std::string error;
        if (!stored.load(error)) return fail(s, error);
        const auto value = stored.value(a[0], a[1]);
        const std::string seen = value ? "\"" + *value + "\"" : "unset";
        const bool ok = a[2] == "unset" ? !value : value && *value == a[2];
        if (!ok) fail(s, a[1] + " is " + seen + " in " + file.string() + ", expected " + a[2]);
        return;
    }
    container_.inspect([&](const Parties& p, Trace&) {
        const UiApplet& ui = p.ui;
        if (n == "expect screen") {
            // After SIGNOUT the last screen is gone until the next INIT.
            if (ui.signedOut())
                problem = "the user interface is signed out, expected " + a[0];
            else if (ui.screen() != a[0])
                problem = "the user interface shows \"" + ui.screen() + "\", expected " + a[0];
        } else if (n == "expect signed-out") {
            if (!ui.signedOut())
                problem = "the user interface is not signed out; it shows \"" +
                          (ui.screen().empty() ? std::string("no screen") : ui.screen()) + "\"";
        } else if (n == "expect row") {
            const UiApplet::Row* row = ui.row(a[0]);
            if (a[1] == "absent") {
                if (row) problem = "the user interface shows a row for \"" + a[0] + "\" (" + row->state + ")";
            } else if (!row) {
                problem = "the user interface has no row for \"" + a[0] + "\"";
            } else if (row->state != a[1]) {
                problem = "the row of \"" + a[0] + "\" is " + row->state + ", expected " + a[1];
            }
        } else if (n == "expect icon") {
            if (p.containerApplet.icon() != a[0])
                problem = "the icon is " + p.containerApplet.icon() + ", expected " + a[0];
        } else if (n == "expect opened") {
            const auto& opened = p.containerApplet.opened();
            if (opened.empty())
                problem = "nothing was opened";
            else if (opened.back().find(a[0]) == std::string::npos)
                problem = "the last address opened is " + opened.back() + ", which lacks " + a[0];
        } else if (n == "expect external") {
            const auto inbox = p.commandCentre.inbox(a[0]);
            pugi::xml_document doc;
            if (inbox.empty()) {
                problem = a[0] + " received nothing";
            } else if (!xml::parse(inbox.back().payload, doc)) {
                problem = a[0] + " received a payload that is not XML";
            } else if (const std::string value = xml::text(doc, a[1].c_str()); value != a[2]) {
                problem = a[0] + "'s last message (" + inbox.back().message + ") has " + a[1] + " = \"" + value +
                          "\", expected " + a[2];
            }
        } else if (n == "expect analytics") {
            bool found = false;
            for (const std::string& line : p.analytics.lines())
                found = found || line == a[0] || line.rfind(a[0] + " ", 0) == 0;
            if (!found) problem = "no analytics event " + a[0] + " in this session";
        } else if (n == "expect alert-items") {
            const auto& alert = p.containerApplet.alert();
            if (!alert)
                problem = "no alert is open";
            else if (std::to_string(alert->items.size()) != a[0])
                problem = "the alert lists " + std::to_string(alert->items.size()) + " items, expected " + a[0];
        } else if (n == "expect syncing") {
            if (ui.syncingLine() != a[0])
                problem = "the syncing line reads \"" + ui.syncingLine() + "\", expected \"" + a[0] + "\"";
        }
    });
    if (!problem.empty()) fail(s, problem);
}

}  // namespace host
