// SPDX-License-Identifier: MIT
// File helpers of the container: whole-file reads with a readable error, and
// atomic replacement (temporary file, flush, rename) so that a crash or a
// full disk never leaves a half-written store behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// Reads the whole file. False, with a message naming the file, when it cannot be read.
[[nodiscard]] bool readWholeFile(const std::filesystem::path& file, std::string& content, std::string& error);

// Replaces the file's content atomically: the old content stays intact until
// the new one is completely on disk.
[[nodiscard]] bool writeFileAtomically(const std::filesystem::path& file, std::string_view content, std::string& error);

// Appends one line (a newline is added) and flushes it.
[[nodiscard]] bool appendLine(const std::filesystem::path& file, std::string_view line, std::string& error);

}  // namespace host
