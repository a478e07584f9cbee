// SPDX-License-Identifier: MIT
// The one-pass reader of the sync agent's fonts messages (see fonts_stream.h).
//
// What the document reading reads is restated here for the shapes this
// reader accepts, where the document's rules reduce to simple ones:
// - A run of text between two pieces of markup that is only white space is
//   no text at all; any other run keeps every character (the reader refuses
//   a run that is white space only once its references are decoded, and
//   carriage returns and control characters outside such runs, which are
//   where a text written out and parsed again would read otherwise).
// - An element holds either elements or text (CDATA included), never both,
//   so "the text of an element" is its runs and sections in order.
// - A locale block never lies inside another one, so the blocks' order of
//   ends is their document order.
#include "fonts/fonts_stream.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/log.h"

namespace {

[[nodiscard]] bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The ASCII units of names: 1 may start one, 2 may continue one.
constexpr auto kNameUnits = [] {
    std::array<uint8_t, 128> table{};
    for (int c = 0; c < 128; ++c) {
        const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        const bool more = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
        table[static_cast<size_t>(c)] = static_cast<uint8_t>((start ? 1 : 0) | (more ? 2 : 0));
    }
    return table;
}();

[[nodiscard]] bool isNameStart(char16_t c) {
    return c < 128 && (kNameUnits[c] & 1);
}

[[nodiscard]] bool isNameChar(char16_t c) {
    return c < 128 && (kNameUnits[c] & 2);
}

[[nodiscard]] bool startsWith(TextView text, size_t at, TextView prefix) {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// Whether these units can be read as they stand: no control character other
// than tab and line feed (a carriage return is normalised, so refused too),
// no lone surrogate, no U+FFFE or U+FFFF (written out, they become U+FFFD).
[[nodiscard]] bool plainUnits(TextView units) {
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c < 0x20) {
            if (c != u'\t' && c != u'\n') return false;
        } else if (c >= 0xFFFE) {
            return false;
        } else if (isHighSurrogate(c)) {
            if (i + 1 == units.size() || !isLowSurrogate(units[i + 1])) return false;
            ++i;
        } else if (isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

void appendCodePoint(char32_t cp, Text& out) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Pieces keep 31-bit offsets and sizes.
constexpr size_t kPieceLimit = size_t{1} << 31;

enum class Role : uint8_t { None, List, Font, FontField, Properties, PlainField, Locale, LocaleField };

// The element names the messages are read by, told apart once per element.
enum class Name : uint8_t {
    Other,
    Push,
    FontsInfo,
    Response,
    Font,
    Id,
    Status,
    ConflictingFontName,
    Properties,
    FamilyName,
    VariationName,
    SortOrder,
    FamilyURL,
    FullName,
    I18n,
    Locales,
    Locale,
    IanaTag,
};

// Whether two short texts of the same length hold the same units (names: an
// inline loop beats a call).
[[nodiscard]] bool sameUnits(const char16_t* a, const char16_t* b, size_t n) {
    size_t i = 0;
    for (; n - i >= 4; i += 4) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) return false;
    }
    for (; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

[[nodiscard]] Name nameOf(TextView name) {
    using namespace std::string_view_literals;
    // Told apart by length and one unit first: every element's name is looked up.
    const auto is = [&](std::u16string_view text) { return sameUnits(name.data(), text.data(), text.size()); };
    switch (name.size()) {
        case 2: return is(u"id"sv) ? Name::Id : Name::Other;
        case 4:
            if (is(u"font"sv)) return Name::Font;
            if (is(u"push"sv)) return Name::Push;
            return is(u"i18n"sv) ? Name::I18n : Name::Other;
        case 6:
            if (is(u"status"sv)) return Name::Status;
            return is(u"locale"sv) ? Name::Locale : Name::Other;
        case 7:
            if (is(u"locales"sv)) return Name::Locales;
            return is(u"ianaTag"sv) ? Name::IanaTag : Name::Other;
        case 8:
            if (is(u"fullName"sv)) return Name::FullName;
            return is(u"response"sv) ? Name::Response : Name::Other;
        case 9:
            if (name[0] == u'f') {
                if (is(u"fontsInfo"sv)) return Name::FontsInfo;
                return is(u"familyURL"sv) ? Name::FamilyURL : Name::Other;
            }
            return is(u"sortOrder"sv) ? Name::SortOrder : Name::Other;
        case 10:
            if (is(u"familyName"sv)) return Name::FamilyName;
            return is(u"properties"sv) ? Name::Properties : Name::Other;
        case 13: return is(u"variationName"sv) ? Name::VariationName : Name::Other;
        case 19: return is(u"conflictingFontName"sv) ? Name::ConflictingFontName : Name::Other;
        default: return Name::Other;
    }
}

// The fields a font, its properties and a locale block take from their children.
enum FontField { Id, Status, Conflict };
enum PlainField { FamilyName, VariationName, SortOrder, FamilyURL, FullName, PlainCount };
enum LocaleField { Tag, LocaleFullName, LocaleFamilyName, LocaleCount };

[[nodiscard]] int fontField(Name name) {
    switch (name) {
        case Name::Id: return Id;
        case Name::Status: return Status;
        case Name::ConflictingFontName: return Conflict;
        default: return -1;
    }
}

[[nodiscard]] int plainField(Name name) {
    switch (name) {
        case Name::FamilyName: return FamilyName;
        case Name::VariationName: return VariationName;
        case Name::SortOrder: return SortOrder;
        case Name::FamilyURL: return FamilyURL;
        case Name::FullName: return FullName;
        default: return -1;
    }
}

[[nodiscard]] int localeField(Name name) {
    switch (name) {
        case Name::IanaTag: return Tag;
        case Name::FullName: return LocaleFullName;
        case Name::FamilyName: return LocaleFamilyName;
        default: return -1;
    }
}

// What a run of text holds besides ordinary characters.
enum RunKinds : unsigned {
    kVisible = 1,      // a unit other than white space
    kReference = 2,    // '&'
    kGreater = 4,      // '>'
    kLow = 8,          // a unit below U+0020 (white space included)
    kSurrogate = 16,   // half of a surrogate pair, or U+FFFE or U+FFFF
};

// The end of the name whose units continue at `at`: the first unit that cannot continue a name.
[[nodiscard]] size_t nameEnd(TextView text, size_t at) {
    const char16_t* p = text.data();
    const size_t size = text.size();
#if defined(__SSE2__)
    const auto inRange = [](__m128i v, char16_t low, char16_t high) {
        // low <= v <= high, unsigned: (v - low) saturates to 0 below, and is at most high - low inside.
        const __m128i shifted = _mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(static_cast<short>(low))),
                                               _mm_set1_epi16(static_cast<short>(high - low)));
        const __m128i above = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(low)), v);
        return _mm_andnot_si128(above, _mm_cmpeq_epi16(shifted, _mm_setzero_si128()));
    };
    for (; size - at >= 8; at += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const __m128i lower = _mm_or_si128(v, _mm_set1_epi16(0x20));
        __m128i ok = _mm_or_si128(inRange(lower, u'a', u'z'), inRange(v, u'0', u':'));
        ok = _mm_or_si128(ok, _mm_cmpeq_epi16(v, _mm_set1_epi16(u'_')));
        ok = _mm_or_si128(ok, inRange(v, u'-', u'.'));
        const unsigned bad = ~static_cast<unsigned>(_mm_movemask_epi8(ok)) & 0xFFFFu;
        if (bad) return at + __builtin_ctz(bad) / 2;
    }
#endif
    while (at < size && isNameChar(p[at])) ++at;
    return at;
}

// From `at` to the next '<' (or the end), noting the kinds of unit on the way.
[[nodiscard]] size_t scanRun(TextView text, size_t at, unsigned& kinds) {
    const char16_t* p = text.data();
    const size_t size = text.size();
#if defined(__SSE2__)
    const __m128i less = _mm_set1_epi16(u'<');
    const __m128i amp = _mm_set1_epi16(u'&');
    const __m128i greater = _mm_set1_epi16(u'>');
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i surrogateMask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i zero = _mm_setzero_si128();
    for (; size - at >= 8; at += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, less)));
        // Only the lanes before a '<' belong to the run.
        const unsigned keep = stop ? (1u << __builtin_ctz(stop)) - 1 : 0xFFFFu;
        const auto any = [keep](__m128i lanes) {
            return (static_cast<unsigned>(_mm_movemask_epi8(lanes)) & keep) != 0;
        };
        // Above U+0020: saturating subtraction leaves something; below it, the other way round.
        if (any(_mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(v, space), zero), _mm_set1_epi16(-1)))) kinds |= kVisible;
        if (any(_mm_xor_si128(_mm_cmpeq_epi16(_mm_subs_epu16(space, v), zero), _mm_set1_epi16(-1)))) kinds |= kLow;
        if (any(_mm_cmpeq_epi16(v, amp))) kinds |= kReference;
        if (any(_mm_cmpeq_epi16(v, greater))) kinds |= kGreater;
        if (any(_mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(v, surrogateMask), surrogate),
                             _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(1)), _mm_set1_epi16(-1))))) {
            kinds |= kSurrogate;
        }
        if (stop) return at + __builtin_ctz(stop) / 2;
    }
#endif
    for (; at < size && p[at] != u'<'; ++at) {
        const char16_t c = p[at];
        if (c > 0x20) kinds |= kVisible;
        if (c < 0x20) kinds |= kLow;
        if (c == u'&') kinds |= kReference;
        if (c == u'>') kinds |= kGreater;
        if ((c & 0xF800) == 0xD800 || c >= 0xFFFE) kinds |= kSurrogate;
    }
    return at;
}

}  // namespace

class FontsStream::Reader {
public:
    Reader(FontsStream& out, TextView text, bool response, const char16_t* fontsParent)
        : out_(out),
          text_(text),
          response_(response),
          fontsParent_(nameOf(fontsParent)),
          tags_(localeTagsFor(out.locale_)) {
        frames_.reserve(32);
    }

    // False for any shape left to the document reading.
    bool run() {
        if (text_.empty() || !declaration() || !misc()) return false;
        if (at_ == text_.size() || text_[at_] != u'<' || !element()) return false;
        while (!frames_.empty()) {
            if (!content()) return false;
        }
        return misc() && at_ == text_.size();
    }

private:
    struct Frame {
        TextView name;
        Name id = Name::Other;
        size_t start = 0;  // of its start tag
        Role role = Role::None;
        int field = -1;
        bool hasElement = false;
        bool hasText = false;
    };
    // A text being gathered: a view of the message while it is one run
    // without references, else a copy.
    struct Capture {
        bool open = false;
        bool copied = false;
        TextView view;
        Text copy;

        void begin() {
            open = true;
            copied = false;
            view = {};
            copy.clear();
        }
        void add(TextView units, bool inMessage) {
            if (!copied && view.empty() && inMessage) {
                view = units;
                return;
            }
            if (!copied) {
                copy.assign(view);
                copied = true;
            }
            copy.append(units);
        }
    };

    // ---- Markup ----------------------------------------------------------

    // An optional XML declaration at the very start, with plain values.
    bool declaration() {
        if (!startsWith(text_, 0, u"<?xml") || text_.size() < 6) return true;
        if (!isSpace(text_[5])) return false;  // another processing instruction
        at_ = 5;
        for (;;) {
            const size_t before = at_;
            while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
            if (startsWith(text_, at_, u"?>")) {
                at_ += 2;
                return true;
            }
            if (at_ == before) return false;
            const size_t nameStart = at_;
            while (at_ < text_.size() && text_[at_] >= u'a' && text_[at_] <= u'z') ++at_;
            const TextView name = text_.substr(nameStart, at_ - nameStart);
            if (name != u"version" && name != u"encoding" && name != u"standalone") return false;
            if (at_ + 1 >= text_.size() || text_[at_] != u'=' || (text_[at_ + 1] != u'"' && text_[at_ + 1] != u'\''))
                return false;
            const char16_t quote = text_[at_ + 1];
            at_ += 2;
            const size_t valueStart = at_;
            while (at_ < text_.size() && text_[at_] != quote) {
                const char16_t c = text_[at_];
                if (!isNameChar(c) || c == u':') return false;
                ++at_;
            }
            if (at_ == text_.size()) return false;
            const TextView value = text_.substr(valueStart, at_ - valueStart);
            ++at_;
            if (name == u"encoding" && compareNoCase(value, u"UTF-8") != 0 && compareNoCase(value, u"UTF-16") != 0)
                return false;
        }
    }

    // White space and comments, before and after the document element.
    bool misc() {
        for (;;) {
            while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
            if (!startsWith(text_, at_, u"<!--")) return true;
            if (!comment()) return false;
        }
    }

    bool comment() {
        const size_t end = text_.find(u"-->", at_ + 4);
        if (end == TextView::npos || !plainUnits(text_.substr(at_ + 4, end - at_ - 4))) return false;
        at_ = end + 3;
        inListMarkup(false);
        return true;
    }

    // A start tag at at_, without attributes; an empty element ends at once.
    bool element() {
        const size_t start = at_;
        size_t p = at_ + 1;
        if (p == text_.size() || !isNameStart(text_[p])) return false;
        p = nameEnd(text_, p + 1);
        const TextView name = text_.substr(at_ + 1, p - at_ - 1);
        bool empty = false;
        if (p < text_.size() && text_[p] == u'>') {
            at_ = p + 1;
        } else if (startsWith(text_, p, u"/>")) {
            at_ = p + 2;
            empty = true;
        } else {
            return false;
        }
        if (!frames_.empty()) {
            Frame& parent = frames_.back();
            if (parent.hasText) return false;
            parent.hasElement = true;
        }
        if (!open(name, start)) return false;
        return !empty || close(/*emptyTag=*/true);
    }

    // Text, comments, CDATA and child elements up to the next markup that is
    // not a comment; an end tag closes the innermost element.
    bool content() {
        const size_t runStart = at_;
        unsigned kinds = 0;
        at_ = scanRun(text_, at_, kinds);
        if (at_ == text_.size()) return false;
        if (at_ > runStart && !run(text_.substr(runStart, at_ - runStart), kinds)) return false;

        const char16_t next = at_ + 1 < text_.size() ? text_[at_ + 1] : u'\0';
        if (next == u'/') {
            const TextView name = frames_.back().name;
            const size_t end = at_ + 2 + name.size();
            if (end >= text_.size() || text_[end] != u'>' || !sameUnits(text_.data() + at_ + 2, name.data(), name.size()))
                return false;
            at_ = end + 1;
            return close(/*emptyTag=*/false);
        }
        if (next == u'!') {
            if (startsWith(text_, at_, u"<!--")) return comment();
            if (!startsWith(text_, at_, u"<![CDATA[")) return false;
            const size_t end = text_.find(u"]]>", at_ + 9);
            if (end == TextView::npos) return false;
            const TextView section = text_.substr(at_ + 9, end - at_ - 9);
            // An empty section is a node without text, which the document reading counts otherwise.
            if (section.empty() || !plainUnits(section)) return false;
            at_ = end + 3;
            return textEvent(section, true);
        }
        return element();
    }

    // A run of text between two pieces of markup.
    bool run(TextView raw, unsigned kinds) {
        if (!(kinds & kVisible)) {
            // Below U+0020 only white space is no text; the rest is for the document reading.
            if (kinds & kLow) {
                for (const char16_t c : raw) {
                    if (!isSpace(c)) return false;
                }
            }
            inListMarkup(false);  // written out, it is gone
            return true;
        }
        if ((kinds & (kLow | kSurrogate)) && !plainUnits(raw)) return false;
        if (kinds & kGreater) inListMarkup(false);  // written out as a reference
        if (!(kinds & kReference)) return textEvent(raw, true);
        decodedRun_.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != u'&') {
                decodedRun_.push_back(raw[i]);
                continue;
            }
            const size_t semicolon = raw.find(u';', i + 1);
            if (semicolon == TextView::npos) return false;
            const TextView name = raw.substr(i + 1, semicolon - i - 1);
            if (!reference(name)) return false;
            i = semicolon;
        }
        for (const char16_t c : decodedRun_) {
            if (!isSpace(c)) return textEvent(decodedRun_, false);
        }
        return false;  // white space only once decoded
    }

    bool reference(TextView name) {
        static constexpr struct {
            const char16_t* name;
            char16_t unit;
            bool writtenBack;  // writing the text out gives the same reference
        } kEntities[] = {{u"lt", u'<', true},
                         {u"gt", u'>', true},
                         {u"amp", u'&', true},
                         {u"quot", u'"', false},
                         {u"apos", u'\'', false}};
        for (const auto& entity : kEntities) {
            if (name == entity.name) {
                decodedRun_.push_back(entity.unit);
                if (!entity.writtenBack) inListMarkup(false);
                return true;
            }
        }
        if (name.size() < 2 || name[0] != u'#') return false;
        char32_t cp = 0;
        const bool hex = name[1] == u'x';
        const TextView digits = name.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > (hex ? 6 : 7)) return false;
        for (const char16_t d : digits) {
            unsigned v;
            if (d >= u'0' && d <= u'9') {
                v = d - u'0';
            } else if (hex && d >= u'a' && d <= u'f') {
                v = d - u'a' + 10;
            } else if (hex && d >= u'A' && d <= u'F') {
                v = d - u'A' + 10;
            } else {
                return false;
            }
            cp = cp * (hex ? 16 : 10) + v;
        }
        if (cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF) return false;
        appendCodePoint(cp, decodedRun_);
        inListMarkup(false);
        return true;
    }

    // ---- What the fonts messages read ------------------------------------

    bool open(TextView text, size_t start) {
        Frame frame;
        frame.name = text;
        frame.id = nameOf(text);
        frame.start = start;
        const Name name = frame.id;
        const size_t depth = frames_.size();
        const Frame* parent = depth ? &frames_.back() : nullptr;
        if (response_ && !listSeen_ && parent && name == Name::FontsInfo && parent->id == Name::Response) {
            frame.role = Role::List;
            listSeen_ = true;
            listDepth_ = depth;
        } else if (fontDepth_ == kNone && parent && name == Name::Font && parent->id == fontsParent_ &&
                   (!response_ || (listDepth_ != kNone && !listDone_ && depth > listDepth_))) {
            frame.role = Role::Font;
            fontDepth_ = depth;
            font_ = Font();
        } else if (fontDepth_ != kNone && depth == fontDepth_ + 1) {
            if (name == Name::Properties) {
                frame.role = Role::Properties;
                propertiesDepth_ = depth;
                propertiesText_ = false;
                for (int i = 0; i < PlainCount; ++i) plain_[i] = {};
                localizedFull_ = {};
                localizedFamily_ = {};
            } else if ((frame.field = fontField(name)) >= 0) {
                frame.role = Role::FontField;
                fieldText_.begin();
            }
        } else if (propertiesDepth_ != kNone && depth == propertiesDepth_ + 1 && (frame.field = plainField(name)) >= 0) {
            frame.role = Role::PlainField;
            plainText_.begin();
        } else if (propertiesDepth_ != kNone && name == Name::Locale && depth >= propertiesDepth_ + 3 &&
                   frames_[depth - 1].id == Name::Locales && frames_[depth - 2].id == Name::I18n &&
                   frames_[depth - 3].id == Name::Properties) {
            // A block inside a block is read before it by the document reading.
            if (localeDepth_ != kNone) return false;
            frame.role = Role::Locale;
            localeDepth_ = depth;
            for (int i = 0; i < LocaleCount; ++i) block_[i] = {};
        } else if (localeDepth_ != kNone && depth == localeDepth_ + 1 && (frame.field = localeField(name)) >= 0) {
            frame.role = Role::LocaleField;
            localeText_.begin();
        }
        frames_.push_back(frame);
        return true;
    }

    bool close(bool emptyTag) {
        const Frame frame = frames_.back();
        frames_.pop_back();
        const bool hasChildNodes = frame.hasElement || frame.hasText;
        // Written out, an element without children is an empty-element tag.
        if (!hasChildNodes && !emptyTag) inListMarkup(false);
        switch (frame.role) {
            case Role::None: break;
            case Role::List:
                out_.list_ = text_.substr(frame.start, at_ - frame.start);
                listDone_ = true;
                break;
            case Role::Font:
                fontDepth_ = kNone;
                if (!hasChildNodes) break;
                out_.fonts_.push_back(font_);
                if (out_.result_ == ParseResult::Nothing) out_.result_ = ParseResult::Applied;
                break;
            case Role::FontField: {
                const Piece value = keep(fieldText_);
                if (value.size == 0) break;
                if (frame.field == Id) {
                    font_.id = value;
                } else if (frame.field == Conflict) {
                    font_.conflictingFontName = value;
                } else if (const auto status = fontStatusFromText(out_.view(value))) {
                    font_.status = *status;
                    if (*status == FontStatus::DownloadFailed) {
                        out_.result_ = ParseResult::DownloadFailed;
                    } else if (*status == FontStatus::Conflict) {
                        out_.result_ = ParseResult::Conflict;
                    }
                }
                break;
            }
            case Role::Properties:
                propertiesDepth_ = kNone;
                // The document reading reads only properties with some text.
                if (!propertiesText_) break;
                ++font_.propertiesRead;
                font_.family = localizedFamily_.size ? localizedFamily_ : plain_[FamilyName];
                font_.familyURL = plain_[FamilyURL];
                font_.variationName = plain_[VariationName];
                font_.sortOrder = plain_[SortOrder];
                font_.fullName = localizedFull_.size ? localizedFull_ : plain_[FullName];
                break;
            case Role::PlainField:
                if (plain_[frame.field].size == 0) {
                    plain_[frame.field] = keep(plainText_);
                } else {
                    plainText_.open = false;
                }
                break;
            case Role::Locale: {
                localeDepth_ = kNone;
                const TextView tag = out_.view(block_[Tag]);
                if (tag == tags_.full || tag == tags_.language) {
                    localizedFull_ = block_[LocaleFullName];
                    localizedFamily_ = block_[LocaleFamilyName];
                }
                break;
            }
            case Role::LocaleField:
                if (block_[frame.field].size == 0) {
                    block_[frame.field] = keep(localeText_);
                } else {
                    localeText_.open = false;
                }
                break;
        }
        return true;
    }

    // Text of the innermost element: it goes to every text being gathered.
    bool textEvent(TextView units, bool inMessage) {
        Frame& top = frames_.back();
        if (top.hasElement) return false;
        top.hasText = true;
        if (propertiesDepth_ != kNone) propertiesText_ = true;
        for (Capture* capture : {&fieldText_, &plainText_, &localeText_}) {
            if (capture->open) capture->add(units, inMessage);
        }
        return true;
    }

    // Ends a gathered text: kept as a view of the message or in the stream's texts.
    Piece keep(Capture& capture) {
        capture.open = false;
        Piece piece;
        if (!capture.copied) {
            if (capture.view.empty()) return piece;
            piece.offset = static_cast<uint32_t>(capture.view.data() - text_.data());
            piece.size = static_cast<uint32_t>(capture.view.size());
            return piece;
        }
        piece.offset = static_cast<uint32_t>(out_.decoded_.size());
        piece.size = static_cast<uint32_t>(capture.copy.size());
        piece.decoded = 1;
        out_.decoded_.append(capture.copy);
        // Offsets and sizes stay below 2^31.
        if (out_.decoded_.size() >= kPieceLimit) throw std::bad_alloc();
        return piece;
    }

    void inListMarkup(bool same) {
        if (!same && listDepth_ != kNone && !listDone_) out_.listIsMarkup_ = false;
    }

    static constexpr size_t kNone = SIZE_MAX;

    FontsStream& out_;
    const TextView text_;
    const bool response_;
    const Name fontsParent_;
    const LocaleTags tags_;
    size_t at_ = 0;
    std::vector<Frame> frames_;
    Text decodedRun_;

    bool listSeen_ = false;
    bool listDone_ = false;
    size_t listDepth_ = kNone;
    size_t fontDepth_ = kNone;
    size_t propertiesDepth_ = kNone;
    size_t localeDepth_ = kNone;

    Font font_;
    bool propertiesText_ = false;
    Piece plain_[PlainCount];
    Piece localizedFull_;
    Piece localizedFamily_;
    Piece block_[LocaleCount];
    Capture fieldText_;
    Capture plainText_;
    Capture localeText_;
};

FontsStream::FontsStream(Text locale) : locale_(std::move(locale)) {}

bool FontsStream::readMessage(TextView text, ParseMode mode) {
    const char16_t* parent = mode == ParseMode::Push ? u"push" : u"fontsInfo";
    return read(text, false, parent, mode == ParseMode::FontsInfo ? ParseResult::Applied : ParseResult::Nothing);
}

bool FontsStream::readResponse(TextView text) {
    if (!read(text, true, u"fontsInfo", ParseResult::Applied)) return false;
    // Without a list nothing is read.
    if (list_.empty()) result_ = ParseResult::Nothing;
    return true;
}

bool FontsStream::read(TextView text, bool response, const char16_t* fontsParent, ParseResult start) {
    fonts_.clear();
    decoded_.clear();
    list_ = {};
    listIsMarkup_ = true;
    result_ = start;
    // Pieces hold 31-bit offsets; a text this long is for the document reading.
    if (text.size() >= kPieceLimit) return false;
    text_ = text;
    try {
        Reader reader(*this, text, response, fontsParent);
        if (reader.run()) return true;
    } catch (const std::bad_alloc&) {
        // The document reading reports running out of memory its own way.
    }
    fonts_.clear();
    decoded_.clear();
    return false;
}

TextView FontsStream::view(const Piece& piece) const {
    return (piece.decoded ? TextView(decoded_) : text_).substr(piece.offset, piece.size);
}

ParseResult FontsStream::apply(FontModel& model) const {
    FontEntry entry;
    Text family;
    Text familyURL;
    for (size_t i = 0; i < fonts_.size(); ++i) {
        const Font& font = fonts_[i];
        for (uint32_t n = 0; n < font.propertiesRead; ++n) panelLog(LogLevel::Detail, u"Current OS Locale: %s", locale_);
        entry.id.assign(view(font.id));
        entry.fullName.assign(view(font.fullName));
        entry.status = font.status;
        entry.conflictingFontName.assign(view(font.conflictingFontName));
        entry.variationName.assign(view(font.variationName));
        entry.sortOrder.assign(view(font.sortOrder));
        family.assign(view(font.family));
        familyURL.assign(view(font.familyURL));
        // The next font's home is fetched while this one is applied.
        if (i + 1 < fonts_.size()) model.homes.prefetch(view(fonts_[i + 1].id));
        applyFontToFamily(model, family, familyURL, entry);
    }
    return result_;
}
