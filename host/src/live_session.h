// SPDX-License-Identifier: MIT
// The live mode of the container (--serve): the user interface applet is a
// web page served on the loopback address, and a stage beside it plays the
// other parties. The page receives what the panel sends to "FontsPanel_UI",
// the traffic and the parties' state as server-sent events, and sends the
// person's actions back as POSTs of scenario steps. Every action runs on the
// container's own thread, in arrival order, as a scripted step would.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>

#include "container.h"
#include "scenario.h"

namespace host {

struct LiveOptions {
    std::string address = "127.0.0.1";
    int port = 8360;  // 0: any free port
    std::filesystem::path webDir;
    // A request's headers must arrive within this of its first byte (of a new connection's opening).
    std::chrono::milliseconds headerTimeout{3000};
    // The trace keeps the newest messages within this many bytes; the older ones are dropped.
    std::size_t traceWindowBytes = 16 * 1024 * 1024;
};

// "ADDR:PORT", "[v6]:PORT" or ":PORT". False with a reason.
[[nodiscard]] bool parseServeAddress(const std::string& text, LiveOptions& out, std::string& error);

// Serves the panel until Ctrl-C or the page's shutdown button, after the
// scenario's steps (when one is given) have set the scene; then shuts the
// panel down as a scripted session does. The first line on `out` names the
// address and its token. Returns the exit status: 0, 1 when a step of the
// scenario failed or the library mishandled a reply, 2 when the address
// cannot be served or the panel cannot start.
[[nodiscard]] int runLiveSession(Container& container, ScenarioRunner& runner, const Scenario* scenario,
                                 const LiveOptions& options, std::ostream& out);

}  // namespace host
