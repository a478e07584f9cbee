// SPDX-License-Identifier: MIT
// A folder of font files read as the sync agent's library: every face of the
// .ttf, .otf and .ttc files under it, with the names a font service would
// show, read from the files with FreeType. Unreadable files, links that loop
// and odd names become one line each in the scan's problems; the rest of the
// folder is still read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

struct FolderFace {
    std::filesystem::path file;
    long faceIndex = 0;  // within a collection; 0 otherwise
    std::string postscriptName;
    std::string id;         // slug of the PostScript name, unique in the scan
    std::string family;     // typographic family (name 16, else 1)
    std::string variation;  // typographic subfamily (17, else 2)
    std::string fullName;   // name 4
    int width = 5;          // OS/2 width class 1..9
    int weight = 400;       // OS/2 weight class
    bool sloped = false;    // italic or oblique
    struct Localized {
        std::string tag;  // language tag: "de", "ja", "zh-Hans"
        std::string family;
        std::string fullName;
    };
    std::vector<Localized> locales;

    // Normal width first, then the others from narrowest to widest; within
    // a width light before bold; upright before sloped.
    [[nodiscard]] int sortOrder() const { return (width == 5 ? 0 : width) * 10000 + weight * 10 + (sloped ? 1 : 0); }
};

struct FolderScan {
    std::vector<FolderFace> faces;  // in path order, then face index
    std::vector<std::string> problems;
    std::string error;           // the folder could not be read at all
    std::size_t files = 0;       // font files read (faces may be more)
    std::uintmax_t bytes = 0;    // their total size
};

// Reads every font file under `folder` (following links, never twice into one folder).
[[nodiscard]] FolderScan scanFontFolder(const std::filesystem::path& folder);

// The stable id a PostScript name gives: lower-case letters, digits and single dashes.
[[nodiscard]] std::string fontIdSlug(const std::string& postscriptName);

// A name as the agent may send it: valid UTF-8 without control characters, at
// most kMaxNameLength characters. `why` tells what was changed, empty when nothing.
constexpr std::size_t kMaxNameLength = 256;
[[nodiscard]] std::string cleanName(const std::u32string& name, std::string& why);

}  // namespace host
