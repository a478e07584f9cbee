// SPDX-License-Identifier: MIT
// Scenario files: a session written as one step per line (the format is
// described in host/README.md), parsed and checked completely before the
// panel is loaded, then run step by step against a Container.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "container.h"

namespace host {

struct Step {
    std::string file;
    int line = 0;
    std::string name;                          // "click", "agent progress", "expect row", ...
    std::vector<std::string> args;             // positional arguments
    std::map<std::string, std::string> named;  // key=value arguments
    std::string text;                          // the line as written, for the trace
};

struct Scenario {
    std::string file;
    std::vector<Step> steps;
};

// False with one "file:line: what" line per malformed line.
[[nodiscard]] bool parseScenario(std::string_view text, const std::string& fileName, Scenario& out, std::string& error);
// The file is named, in errors and the trace, relative to the current folder when it lies within it.
[[nodiscard]] bool loadScenario(const std::filesystem::path& file, Scenario& out, std::string& error);
[[nodiscard]] std::string displayPath(const std::filesystem::path& file);

// The part of --help about scenario steps.
[[nodiscard]] std::string scenarioHelp();

struct StepRun;

class ScenarioRunner {
public:
    // waitTimeout: how long "wait-ui" waits when the step names no timeout;
    // tick: the panel worker's tick.
    ScenarioRunner(Container& container, std::chrono::milliseconds waitTimeout, std::chrono::milliseconds tick);

    // Runs every step, then shuts the panel down if the scenario did not.
    // Returns the number of failed steps and expectations (each reported with
    // its file and line); -1 when the panel could not be started at all.
    [[nodiscard]] int run(const Scenario& scenario);
    // Runs one step as run() does, without shutting down afterwards. Returns the
    // failures it added (the last one's text in lastFailure()), -1 when the panel
    // could not be started.
    [[nodiscard]] int perform(const Step& step);
    [[nodiscard]] const std::string& lastFailure() const { return lastFailure_; }
    [[nodiscard]] bool shutDown() const { return shutDown_; }

private:
    // Each step's handler in the step table runs through it.
    friend struct StepRun;

    void execute(const Step& step);
    void deliver(const std::string& source, const std::string& message, const std::string& payload);
    void fail(const Step& step, const std::string& what);
    [[nodiscard]] bool ensureStarted(const Step& step);

    Container& container_;
    std::chrono::milliseconds waitTimeout_;
    std::chrono::milliseconds tick_;
    // Worker updates seen when the last acting step began, and the event at which its deliveries ended.
    std::uint64_t workerUpdatesAtStep_ = 0;
    std::uint64_t stepDoneAt_ = 0;
    int failures_ = 0;
    std::string lastFailure_;
    bool startFailed_ = false;
    bool shutDown_ = false;
};

}  // namespace host
