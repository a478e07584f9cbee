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

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

// The host's own defaults for the panel's worker: fast enough for a scripted run.
constexpr long kDefaultTickMs = 50;
constexpr long kDefaultRetryPauseMs = 400;

void usage(std::ostream& out) {
    out << "usage: fontspanel-host [options] [SCENARIO...]\n"
           "Runs the scripted session (resources/scenarios/session.scn) or the scenario files given,\n"
           "each as one session of the Fonts panel library.\n\n"
           "  --library PATH         the panel library (default: the installed one of this host's prefix,\n"
           "                         else the one built with this host)\n"
           "  --resources DIR        dictionaries, configuration, font library, scenarios\n"
           "  --state-dir DIR        where the preference store, the analytics file and the\n"
           "                         library's log live (default: $XDG_STATE_HOME/fontspanel-host)\n"
           "  --font-library FILE    the sync agent's font library (default: resources/agent/font_library.xml)\n"
           "  --locale NAME          the locale the localization extension answers (default: the\n"
           "                         environment's; a scenario's own \"locale\" step wins)\n"
           "  --tick-ms N            the panel worker's tick (default 50; the library's own is 1000)\n"
           "  --retry-pause-ms N     the panel worker's pause after a retry (default 400; the library's is 4000)\n"
           "  --transcript FILE      write every message and the final state as XML\n"
           "  --reset-prefs          move a corrupt preference file aside (to .corrupt) and start empty\n"
           "  --log-level N          also print the library's log lines of level N and above\n"
           "  --high-dpi             start the panel with isHighDPI 1\n"
           "  --verbose              trace every message, also each LocalizeData\n"
           "  --serve [ADDR:PORT]    live mode: serve the panel as a web page (default 127.0.0.1:8360;\n"
           "                         port 0 picks a free one) until Ctrl-C; a scenario given sets the scene\n"
           "  --help\n\n"
        << host::scenarioHelp()
        << "\nExit status: 0 all steps and expectations passed, 1 some failed (or the library\n"
           "mishandled a reply), 2 bad input (options, library, scenario or data files).\n";
}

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

}  // namespace

int main(int argc, char** argv) {
    host::HostOptions options;
    options.libraryPath = defaultLibrary();
    std::optional<fs::path> resources;
    std::optional<fs::path> stateDir;
    std::optional<long> tick;
    std::optional<long> retryPause;
    std::vector<fs::path> files;
    std::optional<host::LiveOptions> serve;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::cerr << "fontspanel-host: " << arg << " needs a value\n";
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--high-dpi") {
            options.highDpi = true;
        } else if (arg == "--reset-prefs") {
            options.resetPrefs = true;
        } else if (arg == "--serve") {
            serve.emplace();
            // The address is optional: a next word that ends in ":PORT" is one.
            if (i + 1 < argc && argv[i + 1][0] != '-' && std::string(argv[i + 1]).find(':') != std::string::npos &&
                !std::string(argv[i + 1]).ends_with(".scn")) {
                std::string error;
                if (!host::parseServeAddress(argv[++i], *serve, error)) {
                    std::cerr << "fontspanel-host: --serve: " << error << "\n";
                    return kExitBadInput;
                }
            }
        } else if (arg == "--library" || arg == "--resources" || arg == "--state-dir" || arg == "--font-library" ||
                   arg == "--locale" || arg == "--transcript" || arg == "--tick-ms" || arg == "--retry-pause-ms" ||
                   arg == "--log-level") {
            if (!value(v)) return kExitBadInput;
            if (arg == "--library")
                options.libraryPath = v;
            else if (arg == "--resources")
                resources = v;
            else if (arg == "--state-dir")
                stateDir = v;
            else if (arg == "--font-library")
                options.fontLibrary = v;
            else if (arg == "--locale")
                options.locale = v;
            else if (arg == "--transcript")
                options.transcript = v;
            else {
                const auto ms = milliseconds(v);
                if (!ms) {
                    std::cerr << "fontspanel-host: " << arg << " takes a number, not \"" << v << "\"\n";
                    return kExitBadInput;
                }
                if (arg == "--tick-ms")
                    tick = *ms;
                else if (arg == "--retry-pause-ms")
                    retryPause = *ms;
                else
                    options.logEchoLevel = static_cast<int>(*ms);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "fontspanel-host: unknown option " << arg << "\n";
            usage(std::cerr);
            return kExitBadInput;
        } else {
            files.emplace_back(arg);
        }
    }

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

    const long tickMs = workerSetting("FONTSPANEL_WORKER_TICK_MS", tick, kDefaultTickMs);
    const long pauseMs = workerSetting("FONTSPANEL_RETRY_PAUSE_MS", retryPause, kDefaultRetryPauseMs);
    const auto waitTimeout = std::chrono::milliseconds(4 * tickMs + pauseMs + 1000);

    if (serve) {
        host::Container container(options, std::cout);
        std::string error;
        if (!container.prepare(error)) {
            std::cerr << "fontspanel-host: " << error << "\n";
            return kExitBadInput;
        }
        serve->webDir = (options.resourceDir / ".." / "web").lexically_normal();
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
