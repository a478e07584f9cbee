// SPDX-License-Identifier: MIT
// XMLTextWriter: the wrapper's serialisation, written directly.
#include "xml/xml_text_writer.h"

#include "xml/xml_characters.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// The ASCII units the escaping looks at: markup, quotes and controls.
constexpr bool kPlainAscii[128] = {
#define P(c) ((c) >= 0x20 && (c) != '&' && (c) != '<' && (c) != '>' && (c) != '"')
#define P8(b) P(b), P(b + 1), P(b + 2), P(b + 3), P(b + 4), P(b + 5), P(b + 6), P(b + 7)
    P8(0),  P8(8),  P8(16), P8(24), P8(32), P8(40),  P8(48),  P8(56),
    P8(64), P8(72), P8(80), P8(88), P8(96), P8(104), P8(112), P8(120),
#undef P8
#undef P
};

// The first position from `at` on that is not plain ASCII (or the end),
// eight units at a time; the caller looks at that unit itself.
[[nodiscard]] size_t plainRunEnd([[maybe_unused]] TextView value, size_t at) {
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    // Plain: 0x20 <= c < 0x80, as an unsigned compare of c - 0x20 with 0x60.
    const __m128i span = _mm_set1_epi16(static_cast<short>(0x60 ^ 0x8000));
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i amp = _mm_set1_epi16('&');
    const __m128i lt = _mm_set1_epi16('<');
    const __m128i gt = _mm_set1_epi16('>');
    const __m128i quote = _mm_set1_epi16('"');
    while (value.size() - at >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value.data() + at));
        const __m128i inRange = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(units, space), flip), span);
        const __m128i marked = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, amp), _mm_cmpeq_epi16(units, lt)),
                                            _mm_or_si128(_mm_cmpeq_epi16(units, gt), _mm_cmpeq_epi16(units, quote)));
        const int plain = _mm_movemask_epi8(_mm_andnot_si128(marked, inRange));
        if (plain != 0xFFFF) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(~plain))) / 2;
        at += 8;
    }
#endif
    return at;
}
}  // namespace

void XMLTextWriter::endOpenTag() {
    if (tagOpen_) {
        out_.push_back(u'>');
        tagOpen_ = false;
    }
}

void XMLTextWriter::open(std::u16string_view name) {
    endOpenTag();
    out_.push_back(u'<');
    out_.append(name);
    tagOpen_ = true;
    pieceCut_ = false;
}

void XMLTextWriter::attribute(std::u16string_view name, TextView value) {
    out_.push_back(u' ');
    out_.append(name);
    out_.append(u"=\"");
    appendEscaped(value, true);
    out_.push_back(u'"');
}

void XMLTextWriter::close(std::u16string_view name) {
    if (tagOpen_) {
        out_.append(u"/>");
        tagOpen_ = false;
        return;
    }
    out_.append(u"</");
    out_.append(name);
    out_.push_back(u'>');
}

void XMLTextWriter::element(std::u16string_view name, TextView value) {
    open(name);
    text(value);
    close(name);
}

void XMLTextWriter::text(TextView value) {
    if (value.empty()) return;
    // The text node exists even when the value is cut to nothing.
    endOpenTag();
    appendEscaped(value, false);
}

void XMLTextWriter::textPiece(TextView value) {
    if (value.empty()) return;
    endOpenTag();
    if (!pieceCut_) pieceCut_ = appendEscaped(value, false);
}

void XMLTextWriter::escapedPiece(TextView escaped) {
    if (escaped.empty()) return;
    endOpenTag();
    if (!pieceCut_) out_.append(escaped);
}

// Text: & < > as references. Attributes: & < " as references, and tab,
// line feed and carriage return as references too, so that a reader's
// normalisation keeps them. Every other character XML does not allow is
// written as U+FFFD (xml_characters.h).
bool XMLTextWriter::appendEscaped(TextView value, bool inAttribute) {
    const size_t n = value.size();
    size_t run = 0;  // start of the characters not yet copied
    auto flush = [&](size_t end) {
        out_.append(value.substr(run, end - run));
        run = end + 1;
    };
    for (size_t i = 0; i < n; ++i) {
        i = plainRunEnd(value, i);
        if (i == n) break;
        const char16_t c = value[i];
        if (c < 0x80 ? kPlainAscii[c] : (c < 0xD800 || (c >= 0xE000 && c < 0xFFFE))) continue;
        switch (c) {
            case u'&':
                flush(i);
                out_.append(u"&amp;");
                continue;
            case u'<':
                flush(i);
                out_.append(u"&lt;");
                continue;
            case u'>':
                if (inAttribute) continue;
                flush(i);
                out_.append(u"&gt;");
                continue;
            case u'"':
                if (!inAttribute) continue;
                flush(i);
                out_.append(u"&quot;");
                continue;
            case u'\t':
            case u'\n':
            case u'\r':
                if (!inAttribute) continue;
                flush(i);
                out_.append(c == u'\t' ? u"&#09;" : c == u'\n' ? u"&#10;" : u"&#13;");
                continue;
            default: break;
        }
        if (c == 0) {
            flush(i);
            return true;  // the value ends at its first U+0000
        }
        if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(value[i + 1])) {
            ++i;
            continue;
        }
        // A control character, U+FFFE, U+FFFF or a lone surrogate.
        flush(i);
        out_.push_back(kReplacementCharacter);
    }
    if (run < n) out_.append(value.substr(run));
    return false;
}
