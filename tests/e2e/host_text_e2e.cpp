// SPDX-License-Identifier: MIT
// The container's own UTF-8/UTF-16 conversion: every text crossing the
// boundary goes through it, so broken input must come out as U+FFFD and
// never as undefined behaviour or a lost character.
#include <gtest/gtest.h>

#include "utf.h"

namespace {

TEST(HostText, RoundTripsEveryPlane) {
    const std::string text = "Fonts \xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80 end";  // ü € 😀
    const std::u16string wide = host::toUtf16(text);
    EXPECT_EQ(wide, u"Fonts \u00FC \u20AC \U0001F600 end");
    EXPECT_EQ(host::toUtf8(wide), text);
}

TEST(HostText, BrokenSequencesBecomeReplacementCharacters) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},      {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"}, {"lead followed by ASCII", "\xE2(x", u"\uFFFD(x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::toUtf16(c.utf8), c.expected);
        std::size_t at = 99;
        EXPECT_FALSE(host::isValidUtf8(c.utf8, &at));
        EXPECT_LT(at, c.utf8.size());
    }
}

TEST(HostText, LoneSurrogatesFromTheLibraryBecomeReplacementCharacters) {
    const std::u16string lone = {u'a', static_cast<char16_t>(0xD800), u'b', static_cast<char16_t>(0xDC00)};
    EXPECT_EQ(host::toUtf8(lone),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(host::toUtf8(static_cast<const char16_t*>(nullptr)), "");
}

}  // namespace
