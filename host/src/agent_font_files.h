// SPDX-License-Identifier: MIT
// The agent's font files over the live server, for the page to draw each
// family in its own face: only files of the agent's folder library, by font
// id, cached for long by the browser (a font id names one face of one run's folder).
#pragma once

#include <string>

namespace httplib {
struct Response;
}

namespace host {

class Container;

// Answers GET /agent/fonts/<id>: 404 for an id the agent's folder library does not hold.
void serveAgentFont(Container& container, const std::string& fontId, httplib::Response& res);

// {"family":"font id",...}: the face that shows each family of a folder library; {} otherwise.
[[nodiscard]] std::string agentFacesJson(Container& container);

}  // namespace host
