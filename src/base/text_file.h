// SPDX-License-Identifier: MIT
// Small file helpers.
#pragma once

#include "base/text.h"

// A UTF-8 text file appended to `out`; false, with `out` emptied, when it cannot be opened.
bool readTextFile(const Text& path, Text& out);
