// SPDX-License-Identifier: MIT
// Text type of the whole library (UTF-16) and the few conversions around it.
// UTF-8 conversion happens only here; invalid sequences become U+FFFD.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

using Text = std::u16string;
using TextView = std::u16string_view;
using TextMap = std::map<Text, Text>;

// The halves of a UTF-16 surrogate pair.
[[nodiscard]] inline bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
[[nodiscard]] inline bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The number of units before the terminating U+0000, sixteen bytes at a
// time where the processor allows: the container's texts are measured on
// every delivery, and a font list is tens of megabytes.
[[nodiscard]] size_t textLength(const char16_t* text);

// A view of a text that ends in U+0000 just past its last unit, as the
// container's texts and a Text's own buffer do: a handler reads the
// container's text in place, and can pass it to the log callback as it stands.
class TextRef : public TextView {
public:
    TextRef(const Text& text) : TextView(text) {}
    TextRef(const char16_t* text) : TextView(text ? text : u"", text ? textLength(text) : 0) {}
    // `text[size]` must be U+0000.
    TextRef(const char16_t* text, size_t size) : TextView(text, size) {}
    [[nodiscard]] const char16_t* c_str() const { return data(); }
};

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
// Whether every byte is ASCII.
[[nodiscard]] bool isAscii(std::string_view bytes);
// Appends the conversion of utf8 to out.
void appendFromUtf8(std::string_view utf8, Text& out);

// Decimal text of an int32, with a leading minus sign when negative.
[[nodiscard]] Text intToText(int32_t value);

// Wide atoi as the C runtime reads it: leading white space, optional sign,
// decimal digits; 0 when there are none. Out-of-range values saturate.
[[nodiscard]] int32_t textToInt(TextView text);

// Whether two texts hold the same units, compared as bytes (the text type's
// own comparison goes unit by unit).
[[nodiscard]] inline bool sameText(TextView a, TextView b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// A 32-bit hash of a text for the model's tables, four units at a time:
// the texts hashed are short and hashed often.
[[nodiscard]] inline uint32_t hashText(TextView text) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = text.size();
    size_t at = 0;
    for (; text.size() - at >= 4; at += 4) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    if (at < text.size()) {
        uint64_t word = 0;
        for (unsigned shift = 0; at < text.size(); ++at, shift += 16) word |= uint64_t{text[at]} << shift;
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    hash *= kMultiplier;
    return static_cast<uint32_t>(hash >> 32);
}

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
