// SPDX-License-Identifier: MIT
// Text conversions and helpers.
#include "base/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>

#include "support/fake_container.h"

namespace {

TEST(TextUtf8, RoundTripsEveryPlane) {
    const Text samples[] = {u"", u"plain ascii", u"caf\u00e9 \u4e2d\u6587", u"ascii then \u00fc and more",
                            u"\U0001F600 emoji", u"\u00e9 first"};
    for (const Text& t : samples) {
        SCOPED_TRACE(u8(t));
        EXPECT_EQ(fromUtf8(toUtf8(t)), t);
    }
    EXPECT_EQ(toUtf8(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
}

// Long ASCII runs go in blocks: a unit that is not ASCII must be seen at
// every position of a block, and at its edges.
TEST(TextUtf8, AUnitBeyondAsciiAtEveryPositionOfARun) {
    const struct {
        Text unit;
        std::string utf8;
    } specials[] = {
        {u"\u0080", "\xC2\x80"},
        {u"\u00ff", "\xC3\xBF"},
        {u"\uff80", "\xEF\xBE\x80"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {Text(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
    };
    const std::string ascii = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ\x7F";
    for (const auto& special : specials) {
        for (size_t at = 0; at <= ascii.size(); ++at) {
            SCOPED_TRACE(special.utf8 + " at " + std::to_string(at));
            const std::string before = ascii.substr(0, at);
            const std::string after = ascii.substr(at);
            const Text text = Text(before.begin(), before.end()) + special.unit + Text(after.begin(), after.end());
            const std::string expected = before + special.utf8 + after;
            EXPECT_EQ(toUtf8(text), expected);
            EXPECT_EQ(utf8Length(text), expected.size());
            EXPECT_EQ(fromUtf8(expected),
                      special.unit == Text(1, char16_t(0xDC00))
                          ? Text(before.begin(), before.end()) + u"\uFFFD" + Text(after.begin(), after.end())
                          : text);
        }
    }
}

TEST(TextUtf8, BrokenInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        Text expected;
    } cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},
        {"a\xC3", u"a\uFFFD"},                 // truncated sequence at the end
        {"\xC0\xAF", u"\uFFFD"},               // overlong "/" is not decoded
        {"\xED\xA0\x80", u"\uFFFD"},           // encoded surrogate
        {"x\xE4\xB8" "y", u"x\uFFFDy"},        // sequence cut by an ASCII byte
        {"\xF4\x90\x80\x80", u"\uFFFD"},       // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(fromUtf8(c.utf8), c.expected);
    }
    // A lone surrogate in UTF-16 has no UTF-8 form either.
    const Text lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
    EXPECT_EQ(fromUtf8(toUtf8(lone)), u"a\uFFFDb\uFFFD");
}

TEST(TextNumbers, ReadAsAtoiDoes) {
    struct Case {
        Text text;
        int32_t expected;
    } cases[] = {{u"", 0},          {u"abc", 0},        {u"12abc", 12},      {u"  \t-7", -7},   {u"+3", 3},
                 {u"- 3", 0},       {u"007", 7},        {u"2147483647", INT32_MAX}, {u"99999999999", INT32_MAX},
                 {u"-2147483648", INT32_MIN}, {u"-99999999999", INT32_MIN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.text));
        EXPECT_EQ(textToInt(c.text), c.expected);
    }
    EXPECT_EQ(intToText(-17), u"-17");
    EXPECT_EQ(intToText(INT32_MIN), u"-2147483648");
}

TEST(TextUtf8, AsciiPrefixTellsWhetherAWatchedUnitWasWritten) {
    // Forty units: two blocks of sixteen and a tail, each unit in turn
    // replaced by a watched unit, an unwatched one, or one beyond ASCII.
    const Text ascii = u"abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    char out[64];
    for (size_t at = 0; at < ascii.size(); ++at) {
        SCOPED_TRACE(at);
        for (const char16_t unit : {u'&', u'\0', u'#', u'\u00e9'}) {
            Text text = ascii;
            text[at] = unit;
            bool seen = true;
            const size_t written = writeAsciiPrefix(text, out, u'\0', u'&', seen);
            const bool ascii = unit < 0x80;
            EXPECT_EQ(written, ascii ? text.size() : at);
            EXPECT_EQ(seen, ascii && (unit == u'&' || unit == u'\0'));
            EXPECT_EQ(std::string(out, written), toUtf8(TextView(text).substr(0, written)));
        }
    }
}

TEST(TextCompare, CaseInsensitiveOrder) {
    EXPECT_EQ(compareNoCase(u"Helvetica", u"hELVETICA"), 0);
    EXPECT_LT(compareNoCase(u"abc", u"ABD"), 0);
    EXPECT_LT(compareNoCase(u"ab", u"ABC"), 0);
    EXPECT_GT(compareNoCase(u"b", u"A"), 0);
    // Both sides are folded to lower case, so "_" (0x5F) sorts before any letter.
    EXPECT_LT(compareNoCase(u"_", u"a"), 0);
    // Long shared prefixes, the difference or a case change at every position.
    const Text base = u"Family Name With A Long Prefix 0123";
    for (size_t at = 0; at < base.size(); ++at) {
        SCOPED_TRACE(at);
        Text later = base;
        later[at] = static_cast<char16_t>(later[at] + 1);
        EXPECT_LT(compareNoCase(base, later), 0);
        EXPECT_GT(compareNoCase(later, base), 0);
        Text cased = base;
        if (cased[at] >= u'a' && cased[at] <= u'z') cased[at] = static_cast<char16_t>(cased[at] - 32);
        EXPECT_EQ(compareNoCase(base, cased), 0);
        EXPECT_LT(compareNoCase(TextView(base).substr(0, at), base), 0);
    }
}

TEST(TextReplace, EveryOccurrenceLeftToRight) {
    EXPECT_EQ(replaceAll(u"@#n@# and @#n@#", u"@#n@#", u"7"), u"7 and 7");
    EXPECT_EQ(replaceAll(u"none", u"@#n@#", u"7"), u"none");
    // The search resumes after the inserted text, so a replacement holding the marker is not re-expanded.
    EXPECT_EQ(replaceAll(u"@#n@#", u"@#n@#", u"x@#n@#"), u"x@#n@#");
    EXPECT_EQ(replaceAll(u"abc", u"", u"x"), u"abc");
}

}  // namespace

TEST(TextLength, EveryLengthFromEveryAlignment) {
    // Lengths across several sixteen-byte blocks, starting at each unit of one,
    // with units that differ from zero only in their high or low byte.
    alignas(16) char16_t buffer[96];
    for (size_t start = 0; start < 8; ++start) {
        for (size_t length = 0; length < 64; ++length) {
            SCOPED_TRACE(testing::Message() << "start " << start << " length " << length);
            for (size_t i = 0; i < std::size(buffer); ++i) buffer[i] = i % 2 ? u'\x0100' : u'a';
            buffer[start + length] = 0;
            EXPECT_EQ(textLength(buffer + start), length);
        }
    }
}
