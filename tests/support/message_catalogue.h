// SPDX-License-Identifier: MIT
// Reads docs/messages.md, the message catalogue for container authors: the
// names of its "### `name`" entries under "## Messages to the library" and
// "## Messages from the library". Header-only, so that both the library's
// tests and the container's end-to-end tests can check the catalogue.
#pragma once

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace catalogue {

struct Names {
    std::set<std::string> toLibrary;
    std::set<std::string> fromLibrary;
};

// Every backquoted name in the entry headings of each section; empty sets
// when the file is missing (the tests then fail on the first lookup).
inline Names read(const std::string& path) {
    Names names;
    std::ifstream in(path);
    std::set<std::string>* section = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            section = line == "## Messages to the library"     ? &names.toLibrary
                      : line == "## Messages from the library" ? &names.fromLibrary
                                                               : nullptr;
            continue;
        }
        if (!section || line.rfind("### ", 0) != 0) continue;
        for (std::size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
            const std::size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            section->insert(line.substr(open + 1, close - open - 1));
            open = close;
        }
    }
    return names;
}

}  // namespace catalogue
