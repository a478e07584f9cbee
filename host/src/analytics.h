// SPDX-License-Identifier: MIT
// The analytics extension "Analytics_CoreExt": every
// "velx.analytics.qds.sendEvent" becomes one line of the analytics file
// (time, code, sub-code, then the parameters as name=value).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "party.h"

namespace host {

class Analytics {
public:
    explicit Analytics(std::filesystem::path file);

    [[nodiscard]] std::string receive(const Envelope& request, const Context& ctx);

    // The lines written in this session.
    [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::vector<std::string> lines_;
};

// The line for one event document; empty when the document has no event code.
[[nodiscard]] std::string analyticsLine(const std::string& eventXml);

}  // namespace host
