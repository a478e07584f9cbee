// SPDX-License-Identifier: MIT
// The characters rule applied to what the DOM serialised.
#include "xml/xml_characters.h"

namespace {
// The DOM writes a control character as "&" "#" and two decimal digits ";".
// Its own escaping turns every "&" of a text into "&amp;", so such a
// reference is always one it wrote.
[[nodiscard]] bool isControlReference(const Text& markup, size_t at, char16_t& value) {
    if (markup.size() - at < 5 || markup[at + 1] != u'#' || markup[at + 4] != u';') return false;
    const char16_t tens = markup[at + 2], ones = markup[at + 3];
    if (tens < u'0' || tens > u'3' || ones < u'0' || ones > u'9') return false;
    value = static_cast<char16_t>((tens - u'0') * 10 + (ones - u'0'));
    return value < 0x20;
}
}  // namespace

void replaceNonXmlCharacters(Text& markup) {
    constexpr TextView kCDataOpen = u"<![CDATA[";
    constexpr TextView kCDataClose = u"]]>";
    size_t out = 0;
    bool inCData = false;  // a section's text is written as it is, references and all
    for (size_t i = 0; i < markup.size(); ++i) {
        char16_t c = markup[i];
        char16_t referenced = 0;
        if (c == u'<' && !inCData && TextView(markup).substr(i, kCDataOpen.size()) == kCDataOpen) {
            inCData = true;
        } else if (c == u']' && inCData && TextView(markup).substr(i, kCDataClose.size()) == kCDataClose) {
            inCData = false;
        } else if (c == u'&' && !inCData && isControlReference(markup, i, referenced)) {
            if (isNonXmlUnit(referenced)) {
                c = kReplacementCharacter;
                i += 4;
            }
        } else if (isHighSurrogate(c) && i + 1 < markup.size() && isLowSurrogate(markup[i + 1])) {
            markup[out++] = c;
            c = markup[++i];
        } else if (isNonXmlUnit(c) || isHighSurrogate(c) || isLowSurrogate(c)) {
            c = kReplacementCharacter;
        }
        markup[out++] = c;
    }
    markup.resize(out);
}
