// SPDX-License-Identifier: MIT
// The checker's own scans: XML well-formedness (stricter than the library's
// parser, which takes a second root or trailing text) and lone surrogates.
#include <gtest/gtest.h>

#include <string>

#include "text_scan.h"

namespace {

using fpcheck::checkXml;
using fpcheck::findLoneSurrogate;

TEST(CheckXml, AcceptsWellFormedDocuments) {
    const char16_t* documents[] = {
        u"<a/>",
        u"<a></a>",
        u"  <a b='1' c=\"2\">text &amp; &lt;&gt;&quot;&apos; &#65;&#x1F600;</a>\n",
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a><b/><c>x</c></a>",
        u"\uFEFF<a/>",
        u"<!-- before --><a><!-- in --><![CDATA[<not markup> & ]]><?pi data?></a><!-- after -->",
        u"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        u"<a:b xmlns:a='urn:x' a:c='1'>\u00E9\u4E2D\U0001F600</a:b>",
        u"<a\n  b = '1'\t/>",
        u"<response><status>success</status><fontsInfo><font><id>f-1</id></font></fontsInfo></response>",
    };
    for (const char16_t* document : documents) {
        SCOPED_TRACE(fpcheck::toUtf8(document));
        const fpcheck::XmlVerdict verdict = checkXml(document);
        EXPECT_TRUE(verdict.wellFormed) << verdict.why << " at " << verdict.offset;
    }
}

TEST(CheckXml, RejectsWhatIsNotXml) {
    struct {
        const char16_t* text;
        size_t offset;  // where the fault is found
    } cases[] = {
        {u"", 0},
        {u"Success", 0},
        {u"   ", 3},
        {u"<a>", 3},
        {u"<a></b>", 3},
        {u"<a><b></a></b>", 6},
        {u"<a/><b/>", 4},
        {u"<a/>tail", 4},
        {u"<a b=1/>", 5},
        {u"<a b='1' b='2'/>", 9},
        {u"<a b='1'c='2'/>", 8},
        {u"<a b='<'/>", 6},
        {u"<a>&</a>", 4},
        {u"<a>&nbsp;</a>", 9},
        {u"<a>&#0;</a>", 7},
        {u"<a>&#xD800;</a>", 11},
        {u"<a>]]></a>", 3},
        {u"<a>\x01</a>", 3},
        {u"<a>\uFFFE</a>", 3},
        {u"<a><!-- x -- y --></a>", 10},
        {u"<a><![CDATA[x</a>", 17},
        {u"<a><?xml version='1.0'?></a>", 3},
        {u"<1a/>", 1},
        {u"< a/>", 1},
        {u"<a><!DOCTYPE a></a>", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fpcheck::toUtf8(c.text));
        const fpcheck::XmlVerdict verdict = checkXml(c.text);
        EXPECT_FALSE(verdict.wellFormed);
        EXPECT_NE(verdict.why, nullptr);
        EXPECT_EQ(verdict.offset, c.offset) << verdict.why;
    }
}

TEST(CheckXml, DeepNestingNeedsNoStack) {
    std::u16string deep;
    for (int i = 0; i < 200000; ++i) deep += u"<a>";
    for (int i = 0; i < 200000; ++i) deep += u"</a>";
    EXPECT_TRUE(checkXml(deep).wellFormed);
    deep.pop_back();
    EXPECT_FALSE(checkXml(deep).wellFormed);
}

TEST(LoneSurrogate, FindsTheFirstUnpaired) {
    struct {
        std::u16string text;
        size_t at;
    } cases[] = {
        {u"plain", std::u16string::npos},
        {u"\U0001F600 pair", std::u16string::npos},
        {std::u16string(u"a") + char16_t(0xD800), 1},
        {std::u16string(u"ab") + char16_t(0xDC00) + u"c", 2},
        {std::u16string(u"\U0001F600") + char16_t(0xDBFF) + u"x", 2},
        {std::u16string(1, char16_t(0xDC00)) + char16_t(0xD800), 0},
        {u"four" + std::u16string(u"\U0001F600") + u"five" + char16_t(0xD83D) + u"!", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fpcheck::toUtf8(c.text));
        EXPECT_EQ(findLoneSurrogate(c.text), c.at);
        size_t length = 0;
        EXPECT_EQ(findLoneSurrogate(c.text.c_str(), length), c.at);
        EXPECT_EQ(length, c.text.size());
    }
}

TEST(ToUtf8, ReplacesLoneSurrogatesAndCuts) {
    EXPECT_EQ(fpcheck::toUtf8(std::u16string(u"a") + char16_t(0xD800) + u"\u00E9"), "a\xEF\xBF\xBD\xC3\xA9");
    EXPECT_EQ(fpcheck::toUtf8(u"abcdef", 3), "abc...");
    EXPECT_EQ(fpcheck::toUtf8(static_cast<const char16_t*>(nullptr)), "(null)");
}

}  // namespace
