// SPDX-License-Identifier: MIT
// UTF-8 <-> UTF-16 conversion for the container's side of the boundary.
// The boundary speaks UTF-16; files, the terminal and pugixml speak UTF-8.
// Conversion never fails: a broken sequence becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

[[nodiscard]] std::u16string toUtf16(std::string_view utf8);
[[nodiscard]] std::string toUtf8(std::u16string_view utf16);
// Appends one code point, which the caller has checked is a Unicode scalar value.
void appendUtf8(std::string& out, char32_t codePoint);
// A null pointer reads as the empty text.
[[nodiscard]] std::string toUtf8(const char16_t* text);

// True when the bytes are well-formed UTF-8; otherwise *badOffset (when
// given) receives the offset of the first broken sequence.
[[nodiscard]] bool isValidUtf8(std::string_view bytes, std::size_t* badOffset = nullptr);

}  // namespace host
