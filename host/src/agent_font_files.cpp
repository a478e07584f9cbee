// SPDX-License-Identifier: MIT
// The agent's font files over the live server; see agent_font_files.h.
#include "agent_font_files.h"

#include <httplib.h>

#include "container.h"
#include "files.h"

namespace host {
namespace {

// Answers the page's requests about the agent's fonts. Both entry points read the parties through
// Container::inspect and take copies out of it. serveAgentFont turns a font id into a path, reads
// that file and sends it with a type chosen from its extension, while agentFacesJson lists which
// id stands for which family.
const char* fontType(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".otf") return "font/otf";
    if (ext == ".ttc") return "font/collection";
    return "font/ttf";
}

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

void serveAgentFont(Container& container, const std::string& fontId, httplib::Response& res) {
    // An unknown id gives an empty path, which ends in the same 404 as an unreadable file.
    const std::filesystem::path file = container.inspect([&](const Parties& p, Trace&) {
        const FolderFace* face = p.agent.face(fontId);
        return face ? face->file : std::filesystem::path();
    });
    std::string content;
    std::string error;
    if (file.empty() || !readWholeFile(file, content, error)) {
        res.status = 404;
        res.set_content("{\"error\":\"no such font\"}", "application/json");
        return;
    }
    // set_header adds to a multimap rather than replacing, so an earlier value must go first.
    res.headers.erase("Cache-Control");
    res.set_header("Cache-Control", "private, max-age=31536000, immutable");
    res.set_content(std::move(content), fontType(file));
}

std::string agentFacesJson(Container& container) {
    const auto faces = container.inspect([](const Parties& p, Trace&) { return p.agent.familyFaces(); });
    std::string json = "{";
    for (const auto& [family, id] : faces) {
        // The opening brace makes the size 1, so the first pair gets no comma.
        if (json.size() > 1) json += ',';
        appendJsonString(json, family);
        json += ':';
        appendJsonString(json, id);
    }
    return json + "}";
}

}  // namespace host
