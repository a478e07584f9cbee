// SPDX-License-Identifier: MIT
// UTF-8/UTF-16 conversion and small text helpers.
#include "base/text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwctype>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr char16_t kReplacement = 0xFFFD;

// Four UTF-16 units at once are ASCII when no unit has a bit above 0x7F.
[[nodiscard]] bool asciiQuad(const char16_t* p) {
    uint64_t quad;
    std::memcpy(&quad, p, sizeof quad);
    return (quad & 0xFF80FF80FF80FF80ull) == 0;
}

// Eight UTF-8 bytes at once are ASCII when no byte has its top bit set.
[[nodiscard]] bool asciiOctet(const char* p) {
    uint64_t octet;
    std::memcpy(&octet, p, sizeof octet);
    return (octet & 0x8080808080808080ull) == 0;
}

// Whether these bytes are all ASCII, eight at a time (the last eight
// overlapping the ones before).
[[nodiscard]] bool asciiBytes(const char* p, size_t n) {
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) {
            if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
        }
        return true;
    }
    for (size_t i = 0; n - i > 8; i += 8) {
        if (!asciiOctet(p + i)) return false;
    }
    return asciiOctet(p + n - 8);
}

// ASCII bytes to UTF-16 units, eight at a time where SSE2 is there.
void widenAscii(const char* in, size_t n, char16_t* out) {
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i zero = _mm_setzero_si128();
        const auto widen8 = [&](size_t at) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(bytes, zero));
        };
        for (size_t i = 0; n - i > 8; i += 8) widen8(i);
        widen8(n - 8);
        return;
    }
#endif
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<unsigned char>(in[k]);
}

#if defined(__SSE2__)
// Sixteen UTF-16 units at once, for the large messages: all ASCII when no
// unit has a bit above 0x7F; then they narrow to sixteen bytes.
[[nodiscard]] bool asciiSixteen(const char16_t* p, __m128i& low, __m128i& high) {
    low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i bits = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(bits, _mm_setzero_si128())) == 0xFFFF;
}
#endif

char16_t foldCase(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // wint_t is 16 bits on Windows, 32 elsewhere.
    const auto lowered = static_cast<uint32_t>(std::towlower(static_cast<wint_t>(c)));
    return lowered <= 0xFFFF ? static_cast<char16_t>(lowered) : c;
}

// Messages are mostly ASCII: UTF-16 is converted through a small stack
// buffer, so the destination is neither zero-filled nor over-allocated.
constexpr size_t kChunk = 512;
}  // namespace

#if defined(__SSE2__)
// Aligned sixteen-byte loads never cross into another page, so reading past
// the terminator within one is safe; the sanitizers cannot know that.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address", "thread")))
#endif
size_t textLength(const char16_t* text) {
    const auto address = reinterpret_cast<uintptr_t>(text);
    if (address % sizeof(char16_t) != 0) return std::char_traits<char16_t>::length(text);
    const __m128i zero = _mm_setzero_si128();
    const char* block = reinterpret_cast<const char*>(address & ~uintptr_t{15});
    // Units before the text in its first block are masked out.
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero)));
    mask &= ~0u << (address & 15);
    while (mask == 0) {
        block += 16;
        mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero)));
    }
    const char* end = block + __builtin_ctz(mask);
    return static_cast<size_t>(end - reinterpret_cast<const char*>(text)) / sizeof(char16_t);
}
#else
size_t textLength(const char16_t* text) {
    return std::char_traits<char16_t>::length(text);
}
#endif

size_t utf8Length(TextView text) {
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    size_t length = 0;
    while (p != end) {
#if defined(__SSE2__)
        __m128i low;
        __m128i high;
        if (end - p >= 16 && asciiSixteen(p, low, high)) {
            p += 16;
            length += 16;
            continue;
        }
#endif
        if (end - p >= 8 && asciiQuad(p) && asciiQuad(p + 4)) {
            p += 8;
            length += 8;
            continue;
        }
        const char16_t c = *p++;
        if (c < 0x80) {
            length += 1;
        } else if (c < 0x800) {
            length += 2;
        } else if (isHighSurrogate(c) && p != end && isLowSurrogate(*p)) {
            ++p;
            length += 4;
        } else {
            length += 3;  // a lone surrogate becomes U+FFFD, also three bytes
        }
    }
    return length;
}

char* writeUtf8(TextView text, char* out) {
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    while (p != end) {
#if defined(__SSE2__)
        __m128i low;
        __m128i high;
        if (end - p >= 16 && asciiSixteen(p, low, high)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
            p += 16;
            out += 16;
            continue;
        }
#endif
        if (end - p >= 8 && asciiQuad(p) && asciiQuad(p + 4)) {
            for (int k = 0; k < 8; ++k) out[k] = static_cast<char>(p[k]);
            p += 8;
            out += 8;
            continue;
        }
        char32_t cp = *p++;
        if (cp < 0x80) {
            *out++ = static_cast<char>(cp);
            continue;
        }
        if (isHighSurrogate(static_cast<char16_t>(cp)) && p != end && isLowSurrogate(*p)) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*p++ - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x800) {
            *out++ = static_cast<char>(0xC0 | (cp >> 6));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *out++ = static_cast<char>(0xE0 | (cp >> 12));
            *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | (cp >> 18));
            *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

size_t writeAsciiPrefix(TextView text, char* out, char16_t first, char16_t second, bool& seen) {
    const char16_t* const begin = text.data();
    const char16_t* p = begin;
    const char16_t* const end = p + text.size();
#if defined(__SSE2__)
    __m128i low;
    __m128i high;
    // Only ASCII units are written, so the watched ones are looked for among
    // the narrowed bytes: one comparison each for sixteen units.
    const bool watchable = first < 0x80 && second < 0x80;
    const __m128i a = _mm_set1_epi8(static_cast<char>(first));
    const __m128i b = _mm_set1_epi8(static_cast<char>(second));
    __m128i hits = _mm_setzero_si128();
    while (end - p >= 16 && asciiSixteen(p, low, high)) {
        const __m128i bytes = _mm_packus_epi16(low, high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b)));
        p += 16;
        out += 16;
    }
    seen = watchable && _mm_movemask_epi8(hits) != 0;
#else
    seen = false;
#endif
    for (; p != end && *p < 0x80; ++p) {
        if (*p == first || *p == second) seen = true;
        *out++ = static_cast<char>(*p);
    }
    return static_cast<size_t>(p - begin);
}

std::string toUtf8(TextView text) {
    std::string out;
    out.reserve(utf8Length(text));
    char buffer[kChunk * 3];
    for (size_t at = 0; at < text.size();) {
        size_t take = std::min(kChunk, text.size() - at);
        // A pair is never split between two chunks.
        if (at + take < text.size() && isHighSurrogate(text[at + take - 1])) --take;
        const char* written = writeUtf8(text.substr(at, take), buffer);
        out.append(buffer, static_cast<size_t>(written - buffer));
        at += take;
    }
    return out;
}

bool isAscii(std::string_view bytes) {
    return asciiBytes(bytes.data(), bytes.size());
}

void appendFromUtf8(std::string_view in, Text& out) {
    const size_t n = in.size();
    const char* const data = in.data();
    // A short ASCII text (most fields of a message) widens in place.
    if (n <= kChunk && asciiBytes(data, n)) {
        const size_t at = out.size();
        out.resize(at + n);
        widenAscii(data, n, out.data() + at);
        return;
    }
    char16_t buffer[kChunk + 4];
    size_t used = 0;
    auto flush = [&] {
        out.append(buffer, used);
        used = 0;
    };
    size_t i = 0;
    while (i < n) {
        if (used + 8 > kChunk) flush();
        if (n - i >= 8 && asciiOctet(data + i)) {
            for (int k = 0; k < 8; ++k) buffer[used + k] = static_cast<unsigned char>(data[i + k]);
            used += 8;
            i += 8;
            continue;
        }
        const auto b0 = static_cast<unsigned char>(data[i]);
        if (b0 < 0x80) {
            buffer[used++] = b0;
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            buffer[used++] = kReplacement;
            ++i;
            continue;
        }
        int k = 1;
        for (; k < len && i + k < n; ++k) {
            const auto b = static_cast<unsigned char>(data[i + k]);
            if ((b & 0xC0) != 0x80) break;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            buffer[used++] = kReplacement;
            i += static_cast<size_t>(k);  // skip the broken sequence, resync on the next lead byte
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            buffer[used++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            buffer[used++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            buffer[used++] = static_cast<char16_t>(cp);
        }
        i += static_cast<size_t>(len);
    }
    flush();
}

Text fromUtf8(std::string_view in) {
    Text out;
    // Never more UTF-16 units than bytes.
    out.reserve(in.size());
    appendFromUtf8(in, out);
    return out;
}

Text intToText(int32_t value) {
    const auto s = std::to_string(value);
    return Text(s.begin(), s.end());
}

int32_t textToInt(TextView text) {
    size_t i = 0;
    auto isSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int compareNoCase(TextView a, TextView b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    size_t i = 0;
    // Ordered keys share long prefixes: equal units are passed four at a time.
    for (; i + 4 <= n; i += 4) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y) break;
    }
    for (; i < n; ++i) {
        if (a[i] == b[i]) continue;  // equal units fold alike
        const char16_t ca = foldCase(a[i]);
        const char16_t cb = foldCase(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

Text replaceAll(TextView text, TextView from, TextView to) {
    if (from.empty()) return Text(text);
    Text out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        const size_t hit = text.find(from, pos);
        if (hit == TextView::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}
