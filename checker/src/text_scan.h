// SPDX-License-Identifier: MIT
// Scans of the UTF-16 texts the container hands in: well-formed XML, lone
// surrogates, and the UTF-8 form of a text for a report line. Used on every
// record, so each is one pass with no allocation on the common path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fpcheck {

// Offset of the first unpaired surrogate, or npos.
[[nodiscard]] size_t findLoneSurrogate(std::u16string_view text);
// The same for a zero-terminated text, measuring it on the way: one pass for
// the short texts of a record.
[[nodiscard]] size_t findLoneSurrogate(const char16_t* text, size_t& length);

struct XmlVerdict {
    bool wellFormed = true;
    size_t offset = 0;          // where the first fault was found
    const char* why = nullptr;  // static text naming the fault
};

// XML 1.0 well-formedness of a whole document: one root element, matching
// tags, quoted attributes without duplicates, known or character references,
// comments, CDATA, processing instructions, a DOCTYPE. Surrogates are not
// judged here (findLoneSurrogate does that), and entities declared in a
// DOCTYPE are taken on trust.
[[nodiscard]] XmlVerdict checkXml(std::u16string_view text);

// UTF-8 for reports; lone surrogates become U+FFFD. Null reads as "(null)".
[[nodiscard]] std::string toUtf8(const char16_t* text, size_t limit = 200);
[[nodiscard]] std::string toUtf8(std::u16string_view text, size_t limit = 200);

// Length up to the terminator.
[[nodiscard]] inline size_t textLength(const char16_t* text) {
    return std::char_traits<char16_t>::length(text);
}

}  // namespace fpcheck
