// SPDX-License-Identifier: MIT
// Reading a UTF-8 text file into a Text.
#include "base/text_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

bool readTextFile(const Text& path, Text& out) {
    const std::filesystem::path file(toUtf8(path));
    std::error_code error;
    std::ifstream in(file, std::ios::binary);
    // A folder opens for reading here but holds no text.
    if (!in.is_open() || std::filesystem::is_directory(file, error)) {
        out.clear();
        return false;
    }
    // Converted in one piece, so that no read boundary splits a UTF-8 sequence.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string_view content(bytes);
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);  // a byte-order mark is no text
    out += fromUtf8(content);
    return true;
}
