// SPDX-License-Identifier: MIT
// fontspanel-host: the reference container of the Fonts panel library.
// Loads the library through its public header, plays every party the panel
// talks to, and runs a scripted session (or the scenario files given),
// printing the traffic and the screens as a user would see them.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "container.h"
#include "live_session.h"
#include "scenario.h"

#ifndef FONTSPANEL_HOST_DEFAULT_LIBRARY
#define FONTSPANEL_HOST_DEFAULT_LIBRARY "libfontspanel.so"
#endif
#ifndef FONTSPANEL_HOST_RESOURCE_DIR
#define FONTSPANEL_HOST_RESOURCE_DIR "resources"
#endif
#ifndef FONTSPANEL_HOST_README
#define FONTSPANEL_HOST_README "README.md"
#endif
#ifndef FONTSPANEL_HOST_VERSION
#define FONTSPANEL_HOST_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

// The host's own defaults for the panel's worker: fast enough for a scripted run.
constexpr long kDefaultTickMs = 50;
constexpr long kDefaultRetryPauseMs = 400;

fs::path executableFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

// An installed host uses the library and the resources of its own prefix;
// one in the build tree uses those of the build and the source tree.
std::string defaultLibrary() {
#ifdef FONTSPANEL_HOST_INSTALLED_LIBRARY
    const fs::path installed = executableFolder() / FONTSPANEL_HOST_INSTALLED_LIBRARY;
    std::error_code ec;
    if (fs::exists(installed, ec)) return installed.lexically_normal().string();
#endif
    return FONTSPANEL_HOST_DEFAULT_LIBRARY;
}

fs::path defaultResources() {
    std::vector<fs::path> candidates{executableFolder() / "resources"};
#ifdef FONTSPANEL_HOST_INSTALLED_RESOURCES
    candidates.push_back(executableFolder() / FONTSPANEL_HOST_INSTALLED_RESOURCES);
#endif
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::exists(candidate / "scenarios" / "session.scn", ec)) return candidate.lexically_normal();
    }
    return FONTSPANEL_HOST_RESOURCE_DIR;
}

fs::path defaultStateDir() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return fs::path(xdg) / "fontspanel-host";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "state" / "fontspanel-host";
    return fs::current_path() / "fontspanel-host-state";
}

std::optional<long> milliseconds(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end != '\0' || value < 0 || value > 3'600'000) return std::nullopt;
    return value;
}

// The worker's timing reaches the library through the environment it reads at start.
long workerSetting(const char* variable, std::optional<long> option, long hostDefault) {
    if (option) {
        setenv(variable, std::to_string(*option).c_str(), 1);
        return *option;
    }
    if (const char* set = std::getenv(variable); set && *set)
        if (const auto value = milliseconds(set)) return *value;
    setenv(variable, std::to_string(hostDefault).c_str(), 1);
    return hostDefault;
}

// What the command line asks for; filled by the option table below.
struct CommandLine {
    host::HostOptions options;
    std::optional<fs::path> resources;
    std::optional<fs::path> stateDir;
    std::optional<long> tick;
    std::optional<long> retryPause;
    std::vector<fs::path> files;
    std::optional<host::LiveOptions> serve;
    std::optional<long> headerTimeout;
    std::optional<long> traceWindowKib;
    bool help = false;
    bool version = false;
};

enum class Takes { Nothing, Value, OptionalValue };

// One row per option. Parsing and --help both read this table, so an option
// is added as one row. A value is given as "--name=VALUE" or as the next word;
// an optional one only as "--name=VALUE" or a next word that `isValue` accepts.
struct OptionRow {
    const char* name;
    Takes takes;
    const char* valueName;  // shown in --help: "--tick-ms N"
    const char* help;       // "\n" starts a line indented under the first
    // Returns what is wrong with the value, empty when it was taken.
    std::string (*apply)(CommandLine& line, const std::optional<std::string>& value);
    bool (*isValue)(const std::string& word) = nullptr;
};

std::string number(const std::string& text, std::optional<long>& into) {
    into = milliseconds(text);
    return into ? std::string() : "takes a number from 0 to 3600000, not \"" + text + "\"";
}

std::string positive(const std::string& text, std::optional<long>& into) {
    const std::string error = number(text, into);
    return !error.empty() || *into > 0 ? error : "takes a number from 1 to 3600000, not 0";
}

const OptionRow kOptions[] = {
    {"--library", Takes::Value, "PATH",
     "the panel library (default: the installed one of this host's prefix,\n"
     "else the one built with this host)",
     [](CommandLine& line, const std::optional<std::string>& v) {
         line.options.libraryPath = *v;
         return std::string();
     }},
    {"--resources", Takes::Value, "DIR", "dictionaries, configuration, font library, scenarios",
     [](CommandLine& line, const std::optional<std::string>& v) {
         line.resources = *v;
         return std::string();
     }},
    {"--state-dir", Takes::Value, "DIR",
     "where the preference store, the analytics file and the\n"
     "library's log live (default: $XDG_STATE_HOME/fontspanel-host)",
     [](CommandLine& line, const std::optional<std::string>& v) {
         line.stateDir = *v;
         return std::string();
     }},
    {"--font-library", Takes::Value, "FILE",
     "the sync agent's font library (default: resources/agent/font_library.xml)",
     [](CommandLine& line, const std::optional<std::string>& v) {
         line.options.fontLibrary = *v;
         return std::string();
     }},
    {"--font-folder", Takes::Value, "DIR",
     "the agent's library is the font files under DIR instead; activating\n"
     "a font copies it into the user's font folder for fontconfig",
     [](CommandLine& line, const std::optional<std::string>& v) {
         line.options.fontFolder = *v;
         return std::string();
     }},
    {"--font-target", Takes::Value, "DIR",
     "where --font-folder's fonts are activated\n"
     "(default: $XDG_DATA_HOME/fonts/fontspanel)",
     [](CommandLine& line, const std::optional<std::string>& v) {
         line.options.fontTarget = *v;
         return std::string();
     }},
    {"--locale", Takes::Value, "NAME",
     "the locale the localization extension answers (default: the\n"
     "environment's; a scenario's own \"locale\" step wins)",
     [](CommandLine& line, const std::optional<std::string>& v) {
         line.options.locale = *v;
         return std::string();
     }},
    {"--tick-ms", Takes::Value, "N", "the panel worker's tick (default 50; the library's own is 1000)",
     [](CommandLine& line, const std::optional<std::string>& v) { return number(*v, line.tick); }},
    {"--retry-pause-ms", Takes::Value, "N",
     "the panel worker's pause after a retry (default 400; the library's is 4000)",
     [](CommandLine& line, const std::optional<std::string>& v) { return number(*v, line.retryPause); }},
    {"--transcript", Takes::Value, "FILE", "write every message and the final state as XML",
     [](CommandLine& line, const std::optional<std::string>& v) {
         line.options.transcript = *v;
         return std::string();
     }},
    {"--reset-prefs", Takes::Nothing, "", "move a corrupt preference file aside (to .corrupt) and start empty",
     [](CommandLine& line, const std::optional<std::string>&) {
         line.options.resetPrefs = true;
         return std::string();
     }},
    {"--log-level", Takes::Value, "N", "also print the library's log lines of level N and above",
     [](CommandLine& line, const std::optional<std::string>& v) {
         std::optional<long> level;
         std::string error = number(*v, level);
         if (level) line.options.logEchoLevel = static_cast<int>(*level);
         return error;
     }},
    {"--high-dpi", Takes::Nothing, "", "start the panel with isHighDPI 1",
     [](CommandLine& line, const std::optional<std::string>&) {
         line.options.highDpi = true;
         return std::string();
     }},
    {"--verbose", Takes::Nothing, "", "trace every message, also each LocalizeData",
     [](CommandLine& line, const std::optional<std::string>&) {
         line.options.verbose = true;
         return std::string();
     }},
    {"--serve", Takes::OptionalValue, "[ADDR:PORT]",
     "live mode: serve the panel as a web page (default 127.0.0.1:8360;\n"
     "port 0 picks a free one) until Ctrl-C; a scenario given sets the scene",
     [](CommandLine& line, const std::optional<std::string>& v) {
         line.serve.emplace();
         std::string error;
         if (v && !host::parseServeAddress(*v, *line.serve, error) && error.empty()) error = "not an address";
         return error;
     },
     // The address is optional: a next word that holds ":PORT" is one, a scenario file is not.
     [](const std::string& word) {
         return !word.starts_with('-') && word.find(':') != std::string::npos && !word.ends_with(".scn");
     }},
    {"--header-timeout-ms", Takes::Value, "N",
     "live mode: close a connection whose request headers take longer (default 3000)",
     [](CommandLine& line, const std::optional<std::string>& v) { return positive(*v, line.headerTimeout); }},
    {"--trace-window-kib", Takes::Value, "N",
     "live mode: the trace keeps the newest messages within N KiB (default 16384)",
     [](CommandLine& line, const std::optional<std::string>& v) { return positive(*v, line.traceWindowKib); }},
    {"--help", Takes::Nothing, "", "print this help and exit",
     [](CommandLine& line, const std::optional<std::string>&) {
         line.help = true;
         return std::string();
     }},
    {"--version", Takes::Nothing, "", "print the version and exit",
     [](CommandLine& line, const std::optional<std::string>&) {
         line.version = true;
         return std::string();
     }},
};

const OptionRow* findOption(const std::string& name) {
    const std::string wanted = name == "-h" ? "--help" : name;
    for (const OptionRow& row : kOptions)
        if (wanted == row.name) return &row;
    return nullptr;
}

// False with the reason; words after "--" and words without a leading "-" are scenario files.
bool parseCommandLine(int argc, char** argv, CommandLine& line, std::string& error) {
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyFiles || arg.size() < 2 || arg[0] != '-') {
            line.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const OptionRow* row = findOption(name);
        if (!row) {
            error = "unknown option " + name;
            return false;
        }
        std::optional<std::string> value;
        if (equals != std::string::npos) value = arg.substr(equals + 1);
        if (row->takes == Takes::Nothing && value) {
            error = name + " takes no value";
            return false;
        }
        if (row->takes == Takes::Value && !value) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (row->takes == Takes::OptionalValue && !value && i + 1 < argc && row->isValue(argv[i + 1]))
            value = argv[++i];
        if (std::string why = row->apply(line, value); !why.empty()) {
            error = name + ": " + why;
            return false;
        }
    }
    return true;
}

// The installed README when this host is installed, else the source tree's.
fs::path documentation() {
#ifdef FONTSPANEL_HOST_INSTALLED_DOC
    const fs::path installed = executableFolder() / FONTSPANEL_HOST_INSTALLED_DOC;
    std::error_code ec;
    if (fs::exists(installed, ec)) return installed.lexically_normal();
#endif
    return FONTSPANEL_HOST_README;
}

void usage(std::ostream& out) {
    constexpr std::size_t kHelpColumn = 25;
    out << "usage: fontspanel-host [options] [SCENARIO...]\n"
           "Runs the scripted session (resources/scenarios/session.scn) or the scenario files given,\n"
           "each as one session of the Fonts panel library.\n\n";
    for (const OptionRow& row : kOptions) {
        std::string label = std::string("  ") + row.name;
        if (*row.valueName) label += std::string(" ") + row.valueName;
        out << label;
        if (label.size() + 1 > kHelpColumn) out << "\n" << std::string(kHelpColumn, ' ');
        else out << std::string(kHelpColumn - label.size(), ' ');
        for (const char* c = row.help; *c; ++c) {
            out << *c;
            if (*c == '\n') out << std::string(kHelpColumn, ' ');
        }
        out << "\n";
    }
    out << "A value is given as --option=VALUE or as --option VALUE; \"--\" ends the options.\n\n"
        << host::scenarioHelp()
        << "\nExit status: 0 all steps and expectations passed, 1 some failed (or the library\n"
           "mishandled a reply), 2 bad input (options, library, scenario or data files).\n\n"
           "Documentation: "
        << documentation().string() << "\n";
}

void version(std::ostream& out) {
    out << "fontspanel-host (fontspanel) " FONTSPANEL_HOST_VERSION "\n"
           "Copyright (c) 2026 The fontspanel developers\n"
           "License MIT: this is free software; there is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    line.options.libraryPath = defaultLibrary();
    if (std::string error; !parseCommandLine(argc, argv, line, error)) {
        std::cerr << "fontspanel-host: " << error << "\n"
                  << "Try 'fontspanel-host --help' for the options.\n";
        return kExitBadInput;
    }
    if (line.help) {
        usage(std::cout);
        return 0;
    }
    if (line.version) {
        version(std::cout);
        return 0;
    }
    host::HostOptions& options = line.options;
    const std::optional<fs::path>& resources = line.resources;
    const std::optional<fs::path>& stateDir = line.stateDir;
    std::vector<fs::path>& files = line.files;
    std::optional<host::LiveOptions>& serve = line.serve;

    options.resourceDir = resources ? *resources : defaultResources();
    options.stateDir = stateDir ? *stateDir : defaultStateDir();
    if (serve && files.size() > 1) {
        std::cerr << "fontspanel-host: --serve takes at most one scenario, the scene the person starts from\n";
        return kExitBadInput;
    }
    if (files.empty() && !serve) files.push_back(options.resourceDir / "scenarios" / "session.scn");

    // Every scenario is checked before anything is loaded, and every mistake reported.
    std::vector<host::Scenario> scenarios(files.size());
    bool badScenario = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string error;
        if (host::loadScenario(files[i], scenarios[i], error)) continue;
        badScenario = true;
        for (std::size_t at = 0, end; at < error.size(); at = end + 1) {
            end = std::min(error.find('\n', at), error.size());
            std::cerr << "fontspanel-host: " << error.substr(at, end - at) << "\n";
        }
    }
    if (badScenario) return kExitBadInput;

    const long tickMs = workerSetting("FONTSPANEL_WORKER_TICK_MS", line.tick, kDefaultTickMs);
    const long pauseMs = workerSetting("FONTSPANEL_RETRY_PAUSE_MS", line.retryPause, kDefaultRetryPauseMs);
    const auto waitTimeout = std::chrono::milliseconds(4 * tickMs + pauseMs + 1000);

    if (serve) {
        host::Container container(options, std::cout);
        std::string error;
        if (!container.prepare(error)) {
            std::cerr << "fontspanel-host: " << error << "\n";
            return kExitBadInput;
        }
        serve->webDir = (options.resourceDir / ".." / "web").lexically_normal();
        if (line.headerTimeout) serve->headerTimeout = std::chrono::milliseconds(*line.headerTimeout);
        if (line.traceWindowKib) serve->traceWindowBytes = static_cast<std::size_t>(*line.traceWindowKib) * 1024;
        host::ScenarioRunner runner(container, waitTimeout, std::chrono::milliseconds(tickMs));
        const int status =
            host::runLiveSession(container, runner, scenarios.empty() ? nullptr : &scenarios[0], *serve, std::cout);
        if (!container.writeTranscript(error)) std::cerr << "fontspanel-host: " << error << "\n";
        return status;
    }

    int failures = 0;
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        host::Container container(options, std::cout);
        std::string error;
        if (!container.load(error) || !container.prepare(error)) {
            std::cerr << "fontspanel-host: " << error << "\n";
            return kExitBadInput;
        }
        std::cout << "== session " << scenarios[i].file << "\n";
        host::ScenarioRunner runner(container, waitTimeout, std::chrono::milliseconds(tickMs));
        const int result = runner.run(scenarios[i]);
        if (!container.writeTranscript(error)) std::cerr << "fontspanel-host: " << error << "\n";
        if (result < 0) return kExitBadInput;
        failures += result;
        std::cout << "\n== " << scenarios[i].file << ": "
                  << (result == 0 ? "all steps passed" : std::to_string(result) + " failed") << "\n";
        if (container.libraryStayedLoaded() && i + 1 < scenarios.size()) {
            std::cerr << "fontspanel-host: " << options.libraryPath
                      << " stayed loaded after the session; the remaining scenarios need a process of their own\n";
            return kExitFailed;
        }
    }
    return failures == 0 ? 0 : kExitFailed;
}
