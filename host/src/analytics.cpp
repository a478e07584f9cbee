// SPDX-License-Identifier: MIT
// The analytics extension; see analytics.h.
#include "analytics.h"

#include <chrono>
#include <ctime>

#include "files.h"
#include "xml_util.h"

namespace host {
namespace {

// Turns an analytics event document into one line of name=value pairs and records it.
// Analytics::receive passes the payload to analyticsLine, keeps the line in memory and appends it
// to the file with a UTC time in front. An empty line means there was nothing to record and is
// answered with "Failure".
std::string quoted(const std::string& value) {
    // An empty value is quoted too, so a parameter without text shows as name="".
    if (!value.empty() && value.find_first_of(" \t\"") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += (c == '\n' || c == '\t') ? ' ' : c;
    }
    return out + "\"";
}

// The result has 20 characters, which fits the buffer with its terminator.
std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

std::string analyticsLine(const std::string& eventXml) {
    pugi::xml_document doc;
    if (!xml::parse(eventXml, doc)) return {};
    const pugi::xml_node event = doc.document_element();
    const std::string code = event.child_value("eventCode");
    if (code.empty()) return {};
    std::string line = code;
    // The order of this list is the order in the line; fields that are missing or empty are left
    // out.
    for (const char* field : {"eventSubCode", "userGuid", "eventReqActionCode", "userTID", "blob"}) {
        const std::string value = event.child_value(field);
        if (!value.empty()) line += std::string(" ") + field + "=" + quoted(value);
    }
    // Without eventParamData the node is null and the loop runs zero times.
    for (const pugi::xml_node& param : event.child("eventParamData").children("eventParam"))
        line += " " + std::string(param.attribute("name").value()) + "=" + quoted(param.text().get());
    return line;
}

Analytics::Analytics(std::filesystem::path file) : file_(std::move(file)) {}

std::string Analytics::receive(const Envelope& request, const Context& ctx) {
    if (request.message != "velx.analytics.qds.sendEvent") {
        ctx.note("Analytics_CoreExt", "no such request: " + request.message);
        return {};
    }
    const std::string line = analyticsLine(request.payload);
    if (line.empty()) {
        ctx.note("Analytics_CoreExt", "event without an event code; not recorded");
        return "Failure";
    }
    lines_.push_back(line);
    std::string error;
    // The time goes into the file but not into lines_.
    if (!appendLine(file_, utcNow() + " " + line, error)) {
        ctx.note("Analytics_CoreExt", error);
        return "Failure";
    }
    return "Success";
}

}  // namespace host
