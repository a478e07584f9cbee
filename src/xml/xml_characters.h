// SPDX-License-Identifier: MIT
// The one rule for characters that XML 1.0 cannot carry (C0 controls other
// than tab, line feed and carriage return; U+FFFE and U+FFFF; a surrogate
// that is not half of a pair): every document the library writes has U+FFFD
// in their place, so that a peer's parser never rejects it. Replaced, not
// dropped: dropping could join the texts on either side into a new word.
#pragma once

#include "base/text.h"

inline constexpr char16_t kReplacementCharacter = u'\uFFFD';

// A unit that is never an XML character; surrogates are judged in pairs by the caller.
[[nodiscard]] constexpr bool isNonXmlUnit(char16_t c) {
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c >= 0xFFFE;
}

// Applies the rule to a serialised document in place: characters XML does
// not allow, and the references to control characters that the DOM writes
// for them outside CDATA sections ("&#01;"), become U+FFFD.
void replaceNonXmlCharacters(Text& markup);
