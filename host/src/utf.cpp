// SPDX-License-Identifier: MIT
// UTF-8 <-> UTF-16 conversion; see utf.h.
#include "utf.h"

namespace host {
namespace {

// Converts between UTF-8 and UTF-16 by way of single code points. decodeOne is the one place that
// judges UTF-8: toUtf16 puts the replacement character where it reports a broken sequence, and
// isValidUtf8 stops there. Both advance by the byte count it returns, which is at least 1, so
// their loops always end. In the other direction, toUtf8 joins surrogate pairs and hands each code
// point to appendUtf8.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at `at`. Returns the bytes consumed (at least 1) and
// sets ok to false for a broken sequence (overlong, surrogate, out of range,
// truncated or a stray continuation byte).
std::size_t decodeOne(std::string_view in, std::size_t at, char32_t& cp, bool& ok) {
    const auto lead = static_cast<unsigned char>(in[at]);
    std::size_t length = 0;
    if (lead < 0x80) {
        cp = lead;
        ok = true;
        return 1;
    }
    // C0 and C1 are left out because they could only start overlong forms of ASCII. For C3 A9 the
    // lead gives 3, and the loop below makes (3 << 6) | 0x29 = 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
    } else {
        ok = false;
        return 1;
    }
    // On failure only the bytes before the offending one are consumed, so that byte is decoded
    // afresh. E2 82 41 becomes one U+FFFD followed by "A".
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= in.size()) {
            ok = false;
            return k;
        }
        const auto next = static_cast<unsigned char>(in[at + k]);
        if ((next & 0xC0u) != 0x80u) {
            ok = false;
            return k;
        }
        cp = (cp << 6) | (next & 0x3Fu);
    }
    // Catches what the lead byte alone cannot: E0 80 80 is overlong, ED A0 80 gives the surrogate
    // D800, and F4 90 80 80 gives 0x110000, beyond the last code point.
    ok = !((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
           (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)));
    return length;
}

}  // namespace

// The thresholds pick the shortest form. U+20AC falls in the three-byte range and becomes E2 82
// AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        char32_t cp = 0;
        bool ok = false;
        at += decodeOne(utf8, at, cp, ok);
        if (!ok) cp = kReplacement;
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
                // Reverses the split in toUtf16; the extra increment below skips the low half,
                // which would otherwise be read again as a lone surrogate.
                cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::string toUtf8(const char16_t* text) {
    return text ? toUtf8(std::u16string_view(text)) : std::string();
}

bool isValidUtf8(std::string_view bytes, std::size_t* badOffset) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        char32_t cp = 0;
        bool ok = false;
        const std::size_t used = decodeOne(bytes, at, cp, ok);
        if (!ok) {
            // This is where the sequence starts, not the byte that broke it: for "a" followed by a
            // truncated E2 82 it is 1.
            if (badOffset) *badOffset = at;
            return false;
        }
        at += used;
    }
    return true;
}

}  // namespace host
