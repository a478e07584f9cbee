// SPDX-License-Identifier: MIT
// Reading the files the library is pointed at. This is the only file that
// opens files: by their UTF-16 name on Windows, their UTF-8 name elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text.h"

// A configuration file is small: anything larger is refused unread.
inline constexpr size_t kMaxReadFileBytes = size_t{1} << 20;

// The bytes of a regular file of at most kMaxReadFileBytes. A folder, a FIFO,
// a device, a larger file or one that cannot be opened is refused without
// being read (a FIFO without even waiting for a writer): false, `out`
// emptied, `error` an errno value (EISDIR, EINVAL, EFBIG or the open's own).
bool readFileBytes(const Text& path, std::string& out, int32_t& error);

// A UTF-8 text file appended to `out`; false, with `out` emptied, when it is refused as above.
bool readTextFile(const Text& path, Text& out);
