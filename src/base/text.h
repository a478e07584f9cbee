// SPDX-License-Identifier: MIT
// Text type of the whole library (UTF-16) and the few conversions around it.
// UTF-8 conversion happens only here; invalid sequences become U+FFFD.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

using Text = std::u16string;
using TextView = std::u16string_view;
using TextMap = std::map<Text, Text>;

[[nodiscard]] std::string toUtf8(TextView text);
[[nodiscard]] Text fromUtf8(std::string_view utf8);
// The exact length of toUtf8(text), and the conversion into a buffer of at
// least that length (returns the end of what was written). For callers that
// own the destination, such as a parser's in-place buffer.
[[nodiscard]] size_t utf8Length(TextView text);
char* writeUtf8(TextView text, char* out);
// Writes the text's leading ASCII units, one byte each, and returns how many:
// for an ASCII text, its whole conversion in one pass. `seen` tells whether
// any unit it wrote is `first` or `second`, so that a caller looking for
// them spares a pass over the result.
size_t writeAsciiPrefix(TextView text, char* out, char16_t first, char16_t second, bool& seen);
// Appends the conversion of utf8 to out.
void appendFromUtf8(std::string_view utf8, Text& out);

// Decimal text of an int32, with a leading minus sign when negative.
[[nodiscard]] Text intToText(int32_t value);

// Wide atoi as the C runtime reads it: leading white space, optional sign,
// decimal digits; 0 when there are none. Out-of-range values saturate.
[[nodiscard]] int32_t textToInt(TextView text);

// Case-insensitive three-way comparison with _wcsicmp semantics (both sides
// folded to lower case, then compared by code unit).
[[nodiscard]] int compareNoCase(TextView a, TextView b);

struct NoCaseLess {
    using is_transparent = void;
    bool operator()(TextView a, TextView b) const { return compareNoCase(a, b) < 0; }
};

// Replaces every occurrence of `from`, left to right, resuming after each
// inserted replacement.
[[nodiscard]] Text replaceAll(TextView text, TextView from, TextView to);
