// SPDX-License-Identifier: MIT
// Applying the sync agent's font information to the model: result codes,
// the font element's fields, localized names, and the flags the apply step
// raises.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "support/panel_fixture.h"

namespace {

// The values go into the markup unescaped, so a caller passes text that is already valid inside an
// element. The full name is the family, a space and the id: family "A" with id "1" gives "A 1".
// extraProperties lands inside the properties element, after the plain names.
Text fontXml(const Text& id, const Text& status, const Text& family, const Text& extraProperties = {}) {
    return u"<font><id>" + id + u"</id><status>" + status + u"</status><properties><familyName>" + family +
           u"</familyName><fullName>" + family + u" " + id +
           u"</fullName><variationName>Regular</variationName>"
           u"<sortOrder>1</sortOrder><familyURL>https://fonts.test/" +
           family + u"</familyURL>" + extraProperties + u"</properties></font>";
}

// The tests pair this wrapper with mode 0 and fontsInfo with mode 1. One row of ResultCodes
// crosses them on purpose: a push read in mode 1 files no family.
Text push(const Text& fonts) {
    return u"<push>" + fonts + u"</push>";
}
Text fontsInfo(const Text& fonts) {
    return u"<fontsInfo>" + fonts + u"</fontsInfo>";
}

// An empty tag leaves the ianaTag element out altogether instead of writing an empty one, which is
// what the untagged rows of the locale table rely on.
Text localeBlock(const Text& tag, const Text& fullName, const Text& familyName) {
    Text block = u"<locale>";
    if (!tag.empty()) block += u"<ianaTag>" + tag + u"</ianaTag>";
    block += u"<fullName>" + fullName + u"</fullName><familyName>" + familyName + u"</familyName></locale>";
    return block;
}

// The result is meant as fontXml's extraProperties, so that the locale blocks sit within the
// font's properties beside the plain names they may replace.
Text localized(const Text& blocks) {
    return u"<i18n><locales>" + blocks + u"</locales></i18n>";
}

// The parser alone: a model of the test's own and a locale; the fake
// container only collects the log lines.
class FontsParserTest : public PanelTest {
protected:
    // The mode is a plain number so that a table row can hold a value such as 7, which the parser
    // does not know. Results come back as numbers too: 0 nothing applied, 1 conflict, 2 download
    // failure, 3 success. Calls build on the same model until a test replaces it.
    int32_t parse(const Text& text, int32_t mode) {
        return static_cast<int32_t>(parseFontsMessage(text, static_cast<ParseMode>(mode), locale, model));
    }

    // Looking up with find never creates a missing family, so a null result leaves the model as it
    // was. The pointer refers into the model's map and must not be used after the model is
    // reassigned or that family is erased.
    const FontFamily* family(const Text& name) {
        const FontFamilyMap& map = model.families;
        const auto it = map.find(name);
        return it == map.end() ? nullptr : &it->second;
    }

    // A copy of the stored font (the model keeps views, not entries), or null.
    const FontEntry* fontOf(const Text& familyName, const Text& id) {
        const FontFamily* f = family(familyName);
        if (!f) return nullptr;
        const auto it = f->fonts.find(id);
        if (it == f->fonts.end()) return nullptr;
        // The pointer is to a snapshot taken now: a later parse does not alter it, so a test calls
        // fontOf again to see new state.
        return &copies_.emplace_back((*it).entry());
    }

    FontModel model;
    Text locale = u"en_US";

private:
    // A deque keeps references to its elements valid while it grows at the end, so pointers handed
    // out by earlier fontOf calls survive later ones. The copies live as long as the fixture.
    std::deque<FontEntry> copies_;
};

// A failure sets the code and a later success does not reset it, while a later failure replaces
// it: downloadFailed then conflict gives 1, the reverse gives 2. In mode 0 a push without a usable
// font gives 0, but in mode 1 a well-formed text gives 3 even when it files nothing.
TEST_F(FontsParserTest, ResultCodes) {
    const struct {
        const char* name;
        Text text;
        int32_t mode;
        int32_t expected;
        size_t families;
    } cases[] = {
        {"empty text", u"", 1, 0, 0},
        {"malformed", u"<push><font>", 0, 0, 0},
        {"plain text", u"Success", 1, 0, 0},
        {"empty push", u"<push/>", 0, 0, 0},
        {"empty fonts information", u"<fontsInfo></fontsInfo>", 1, 3, 0},
        {"push read as fonts information", push(fontXml(u"1", u"activated", u"A")), 1, 3, 0},
        {"unknown mode", push(fontXml(u"1", u"activated", u"A")), 7, 0, 0},
        {"one activated font", push(fontXml(u"1", u"activated", u"A")), 0, 3, 1},
        {"download failure", push(fontXml(u"1", u"downloadFailed", u"A")), 0, 2, 1},
        {"last failure wins: conflict", push(fontXml(u"1", u"downloadFailed", u"A") + fontXml(u"2", u"conflict", u"A")),
         0, 1, 1},
        {"last failure wins: download", push(fontXml(u"1", u"conflict", u"A") + fontXml(u"2", u"downloadFailed", u"B")),
         0, 2, 2},
        {"failure then success keeps the failure",
         fontsInfo(fontXml(u"1", u"conflict", u"A") + fontXml(u"2", u"activated", u"A")), 1, 1, 1},
        {"font without children is skipped", u"<push><font/><font></font></push>", 0, 0, 0},
        {"unknown status still applies", push(fontXml(u"1", u"Activated", u"A")), 0, 3, 1},
        {"nested below the response", u"<response>" + fontsInfo(fontXml(u"1", u"activated", u"A")) + u"</response>", 1,
         3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share the fixture's model, so it is emptied first; otherwise the family count would
        // include fonts of earlier rows.
        model = FontModel();
        EXPECT_EQ(parse(c.text, c.mode), c.expected);
        EXPECT_EQ(model.families.size(), c.families);
    }
}

// The id comes last and the status before the properties, so the fields cannot depend on the order
// fontXml uses. Nothing is trimmed: the id is stored as " f1 " and is found only with both spaces.
TEST_F(FontsParserTest, ReadsEveryFieldOfAFontKeepingSurroundingSpace) {
    const Text text = push(
        u"<font><conflictingFontName> Old Sans </conflictingFontName><status>conflict</status>"
        u"<properties><sortOrder>12</sortOrder><variationName>Bold Italic</variationName>"
        u"<familyName>Sans</familyName><familyURL>https://fonts.test/sans</familyURL>"
        u"<fullName>Sans Bold Italic</fullName></properties><id> f1 </id></font>");
    EXPECT_EQ(parse(text, 0), 1);
    const FontFamily* sans = family(u"Sans");
    ASSERT_NE(sans, nullptr);
    EXPECT_EQ(sans->name, u"Sans");
    EXPECT_EQ(sans->familyURL, u"https://fonts.test/sans");
    EXPECT_TRUE(sans->changed);
    EXPECT_EQ(sans->status, FamilyFailed);
    const FontEntry* f = fontOf(u"Sans", u" f1 ");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fullName, u"Sans Bold Italic");
    EXPECT_EQ(f->variationName, u"Bold Italic");
    EXPECT_EQ(f->sortOrder, u"12");
    EXPECT_EQ(f->conflictingFontName, u" Old Sans ");
    EXPECT_EQ(f->status, FontStatus::Conflict);
}

TEST_F(FontsParserTest, RepeatedChildrenApplyInTurnAndUnknownOrEmptyOnesAreIgnored) {
    const Text text = push(
        u"<font>stray text<id>first</id><id>second</id><status>downloading</status><status></status>"
        u"<status>activated</status><colour>red</colour><!-- note -->"
        u"<properties><familyName>Sans</familyName><familyURL>https://one</familyURL></properties>"
        u"<properties><familyName>Serif</familyName></properties></font>");
    EXPECT_EQ(parse(text, 0), 3);
    // The later properties decide, and what they leave out reads as empty.
    EXPECT_EQ(family(u"Sans"), nullptr);
    // The font is filed once its content has been read in full, so the earlier family name leaves
    // no trace in the map: Sans is absent and Serif holds the font under its second id.
    const FontFamily* serif = family(u"Serif");
    ASSERT_NE(serif, nullptr);
    // The second properties element has no address, and the one given for Sans is not carried over
    // to Serif.
    EXPECT_EQ(serif->familyURL, u"");
    ASSERT_NE(fontOf(u"Serif", u"second"), nullptr);
    EXPECT_EQ(fontOf(u"Serif", u"second")->status, FontStatus::Activated);
    // The empty status is ignored and activated replaces downloading before the font is filed, so
    // the family never counts it as a download.
    EXPECT_EQ(serif->downloadingCount, 0);
}

TEST_F(FontsParserTest, StatusesOutsideTheFiveLeaveTheFontOut) {
    // Font 1 stays activated throughout and keeps family A in the map, which the unguarded use of
    // family(u"A") below needs.
    ASSERT_EQ(parse(push(fontXml(u"1", u"activated", u"A")), 0), 3);
    for (const Text status : {u"ACTIVATED", u"downloading ", u"failed", u""}) {
        SCOPED_TRACE(u8(status));
        // Font 2 is stored as downloading again in each round, so that the next message has
        // something to remove and a count to bring back to zero.
        ASSERT_EQ(parse(push(fontXml(u"2", u"downloading", u"A")), 0), 3);
        parse(push(fontXml(u"2", status, u"A")), 0);
        EXPECT_EQ(fontOf(u"A", u"2"), nullptr);
        EXPECT_EQ(family(u"A")->downloadingCount, 0);
        EXPECT_NE(fontOf(u"A", u"1"), nullptr);
    }
}

// A block matches by script tag, by language or by the whole locale: zh_TW takes zh-Hant or zh,
// and en_US takes en or en_US but not en-US. A locale without an underscore, such as de, has an
// empty language, which equals the missing tag of an untagged block. With no match the plain names
// stay.
TEST_F(FontsParserTest, LocalizedNamesFollowTheUserLocale) {
    const struct {
        const char* name;
        Text locale;
        Text blocks;
        Text familyName;  // where the font is filed
        Text fullName;
    } cases[] = {
        {"script tag", u"zh_TW", localeBlock(u"zh-Hant", u"TW Full", u"TW Family"), u"TW Family", u"TW Full"},
        {"language tag", u"zh_TW", localeBlock(u"zh", u"ZH Full", u"ZH Family"), u"ZH Family", u"ZH Full"},
        {"later match decides", u"zh_TW",
         localeBlock(u"zh-Hant", u"TW Full", u"TW Family") + localeBlock(u"zh", u"ZH Full", u"ZH Family"), u"ZH Family",
         u"ZH Full"},
        {"simplified script", u"zh_CN", localeBlock(u"zh-Hans", u"CN Full", u"CN Family"), u"CN Family", u"CN Full"},
        {"language of en_US", u"en_US", localeBlock(u"en", u"EN Full", u"EN Family"), u"EN Family", u"EN Full"},
        {"region tag does not match", u"en_US", localeBlock(u"en-US", u"X", u"Y"), u"Sans", u"Sans 1"},
        {"whole locale matches", u"en_US", localeBlock(u"en_US", u"US Full", u"US Family"), u"US Family", u"US Full"},
        {"no underscore: untagged block matches", u"de", localeBlock({}, u"DE Full", u"DE Family"), u"DE Family",
         u"DE Full"},
        {"untagged block needs an empty language", u"de_DE", localeBlock({}, u"X", u"Y"), u"Sans", u"Sans 1"},
        {"empty localized family keeps the plain one", u"fr_FR", localeBlock(u"fr", u"FR Full", u""), u"Sans",
         u"FR Full"},
        {"non-matching block after a match", u"fr_FR",
         localeBlock(u"fr", u"FR Full", u"FR Family") + localeBlock(u"it", u"IT", u"IT"), u"FR Family", u"FR Full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model = FontModel();
        locale = c.locale;
        ASSERT_EQ(parse(push(fontXml(u"1", u"activated", u"Sans", localized(c.blocks))), 0), 3);
        // One family means that the font is filed under the chosen name alone and not under the
        // plain name as well.
        ASSERT_EQ(model.families.size(), 1u);
        // The key is compared directly because a lookup ignores case and would accept another
        // spelling.
        EXPECT_EQ(model.families.begin()->first, c.familyName);
        const FontEntry* f = fontOf(c.familyName, u"1");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->fullName, c.fullName);
    }
}

TEST_F(FontsParserTest, LocaleIsLoggedAtDetailLevel) {
    container.clear();
    locale = u"ja_JP";
    parse(push(fontXml(u"1", u"activated", u"Sans")), 0);
    const auto line = container.findLine(u"Current OS Locale: ja_JP");
    // The result may be empty, so it is asserted before the level is read through it.
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, 10);
}

// Removing the healthy font 2 leaves the family failed because font 1 is still in it. Once font 1
// goes too, the family remains in the map as an empty one, with its list of failed fonts cleared.
// A deactivation counts as success, hence 3.
TEST_F(FontsParserTest, DeactivationRemovesTheFontAndLeavesTheFamilyStatus) {
    parse(fontsInfo(fontXml(u"1", u"downloadFailed", u"Sans") + fontXml(u"2", u"activated", u"Sans")), 1);
    ASSERT_EQ(family(u"Sans")->status, FamilyFailed);
    EXPECT_EQ(parse(push(fontXml(u"2", u"deactivated", u"Sans")), 0), 3);
    EXPECT_EQ(fontOf(u"Sans", u"2"), nullptr);
    EXPECT_EQ(family(u"Sans")->status, FamilyFailed);
    parse(push(fontXml(u"1", u"deactivated", u"Sans")), 0);
    ASSERT_NE(family(u"Sans"), nullptr);
    EXPECT_EQ(family(u"Sans")->status, FamilyEmpty);
    EXPECT_TRUE(family(u"Sans")->failedFonts.empty());
}

TEST_F(FontsParserTest, FirstFontOfANewFamilyDeactivatedCreatesItEmpty) {
    EXPECT_EQ(parse(push(fontXml(u"1", u"deactivated", u"Sans")), 0), 3);
    ASSERT_NE(family(u"Sans"), nullptr);
    EXPECT_EQ(family(u"Sans")->status, FamilyEmpty);
    EXPECT_TRUE(family(u"Sans")->changed);
}

TEST_F(FontsParserTest, FontsInformationOnlyAddsAndUpdates) {
    parse(fontsInfo(fontXml(u"1", u"activated", u"Sans") + fontXml(u"2", u"activated", u"Serif")), 1);
    // The flag is lowered by hand because the first message raised it; if the second message
    // touched Serif, it would be up again.
    model.families.at(u"Serif").changed = false;
    parse(fontsInfo(fontXml(u"3", u"downloading", u"Sans")), 1);
    const FontFamily* serif = family(u"Serif");
    ASSERT_NE(serif, nullptr);
    EXPECT_FALSE(serif->changed);
    EXPECT_NE(fontOf(u"Serif", u"2"), nullptr);
    // Fonts 1 and 3: the second message does not name font 1, and that does not remove it.
    EXPECT_EQ(family(u"Sans")->fonts.size(), 2u);
}

TEST_F(FontsParserTest, AFamilyNamedInOtherCaseIsFiledUnderTheStoredNameAndAddress) {
    parse(push(fontXml(u"1", u"activated", u"Sans")), 0);
    parse(push(fontXml(u"2", u"activated", u"SANS")), 0);
    ASSERT_EQ(model.families.size(), 1u);
    // The lower-case lookup finds the entry too. The first message fixes the spelling and the
    // address; the second adds font 2 but changes neither.
    const FontFamily* sans = family(u"sans");
    EXPECT_EQ(sans->name, u"Sans");
    EXPECT_EQ(sans->familyURL, u"https://fonts.test/Sans");
    EXPECT_EQ(sans->fonts.size(), 2u);
}

TEST_F(FontsParserTest, AFontWithoutPropertiesIsRemovedFromTheFamilyThatHoldsIt) {
    parse(push(fontXml(u"1", u"activated", u"Sans") + fontXml(u"2", u"activated", u"Sans")), 0);
    // This message names no family, so the font can only be found by its id. Font 2 of the same
    // family must stay.
    EXPECT_EQ(parse(push(u"<font><id>1</id><status>deactivated</status></font>"), 0), 3);
    EXPECT_EQ(fontOf(u"Sans", u"1"), nullptr);
    EXPECT_NE(fontOf(u"Sans", u"2"), nullptr);
}

TEST_F(FontsParserTest, AFontInsideAnotherFontIsPartOfItsContentNotAFontOfTheMessage) {
    // Nested thousands deep, each level a font of its own family: only the
    // outermost is applied, and reading it stays one pass over the text.
    const auto nested = [](const Text& list, const Text& wrapper, int depth) {
        Text open;
        Text close;
        // Opening tags are appended and closing tags prepended, so the innermost level closes
        // first and the text stays well formed at any depth.
        for (int i = 0; i < depth; ++i) {
            open += u"<" + list + u"><font><id>n" + intToText(i) + u"</id><status>activated</status>";
            // With properties as the wrapper, the next list sits inside the properties element,
            // after the family name. With another wrapper, the properties are closed first and the
            // next list goes into a separate child of the font.
            if (wrapper == u"properties") {
                open += u"<properties><familyName>Level" + intToText(i) + u"</familyName>";
                close = u"</properties></font></" + list + u">" + close;
            } else {
                open +=
                    u"<properties><familyName>Level" + intToText(i) + u"</familyName></properties><" + wrapper + u">";
                close = u"</" + wrapper + u"></font></" + list + u">" + close;
            }
        }
        return open + close;
    };
    const struct {
        const char* name;
        Text text;
        int32_t mode;
        std::vector<Text> fonts;  // "family/id", in map order
    } cases[] = {
        {"push nested through the properties", nested(u"push", u"properties", 3000), 0, {u"Level0/n0"}},
        {"push nested through another child", nested(u"push", u"extra", 3000), 0, {u"Level0/n0"}},
        {"fonts information nested", nested(u"fontsInfo", u"extra", 3000), 1, {u"Level0/n0"}},
        {"a sibling after a nested font still counts",
         push(u"<font><id>1</id><status>activated</status><properties><familyName>A</familyName></properties>" +
              push(fontXml(u"2", u"activated", u"B")) + u"</font>" + fontXml(u"3", u"activated", u"C")),
         0,
         {u"A/1", u"C/3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model = FontModel();
        EXPECT_EQ(parse(c.text, c.mode), 3);
        // Collecting family and id pairs shows which fonts were applied as well as how many: in
        // the sibling row B/2 must be missing while C/3 is present.
        std::vector<Text> applied;
        for (const auto& [name, f] : model.families) {
            for (const FontView entry : f.fonts) applied.push_back(name + u"/" + Text(entry.id));
        }
        EXPECT_EQ(applied, c.fonts);
    }
}

TEST_F(FontsParserTest, HostileTextsAreAppliedAsData) {
    const Text huge(200000, u'x');
    // The escaped brackets are decoded once into plain characters, so the stored name begins with
    // "<b>" and is kept as text.
    const Text text = push(u"<font><id>" + huge + u"</id><status>activated</status><properties><familyName>&lt;b&gt;" +
                           huge + u"</familyName></properties></font>");
    EXPECT_EQ(parse(text, 0), 3);
    ASSERT_EQ(model.families.size(), 1u);
    EXPECT_EQ(model.families.begin()->first, u"<b>" + huge);
    EXPECT_NE(fontOf(u"<b>" + huge, huge), nullptr);

    // Deep nesting inside the properties and around a font neither overflows nor misfiles.
    model = FontModel();
    Text open;
    Text close;
    for (int i = 0; i < 20000; ++i) {
        open += u"<x>";
        close += u"</x>";
    }
    EXPECT_EQ(parse(push(fontXml(u"1", u"activated", u"Deep", open + u"text" + close)), 0), 3);
    EXPECT_NE(fontOf(u"Deep", u"1"), nullptr);
    // Here the font lies beneath the x elements and is not a direct child of the push, so nothing
    // is applied and the code is 0.
    EXPECT_EQ(parse(push(open + fontXml(u"2", u"activated", u"Deep") + close), 0), 0);
    EXPECT_EQ(fontOf(u"Deep", u"2"), nullptr);

    // A document type with entities is not expanded into the model.
    model = FontModel();
    const Text dtd =
        u"<!DOCTYPE push [<!ENTITY e \"boom\">]>" + push(u"<font><id>&e;</id><status>activated</status></font>");
    parse(dtd, 0);
    for (const auto& [name, fam] : model.families) {
        for (const FontView f : fam.fonts) EXPECT_EQ(f.id.find(u"boom"), TextView::npos);
    }
}

// ---- applyFontsMessage ---------------------------------------------------------

// The agent channel's step around the parser: the panel's model, the
// session's flags and the log lines.
class FontsApplyTest : public PanelTest {
protected:
    // The panel is constructed before its locale is set. A fixed locale keeps the names in these
    // tests independent of the machine they run on.
    FontsApplyTest() {
        construct();
        panel().locale = u"en_US";
    }
};

TEST_F(FontsApplyTest, ApplyStoresTheResultAndRaisesTheModelFlag) {
    ASSERT_TRUE(panel().session.isWaiting.load());  // a fresh session waits
    container.clear();
    panel().agent.applyFontsMessage(push(fontXml(u"1", u"downloadFailed", u"Sans")), ParseMode::Push);
    EXPECT_EQ(panel().session.lastParseResult.load(), ParseResult::DownloadFailed);
    EXPECT_TRUE(panel().session.modelChanged.load());
    EXPECT_FALSE(panel().session.isWaiting.load());
    EXPECT_TRUE(container.logged(u"Zindel Message Received: " + push(fontXml(u"1", u"downloadFailed", u"Sans"))));
    EXPECT_TRUE(container.logged(u"Parsed Zindel Message with return code: 2"));
}

TEST_F(FontsApplyTest, ATextThatDoesNotLoadLeavesTheModelButStillRaisesTheFlags) {
    panel().agent.applyFontsMessage(push(fontXml(u"1", u"activated", u"Sans")), ParseMode::Push);
    // An empty text, one cut off before its closing tags, and one with a noncharacter and an
    // unpaired surrogate. The font stored beforehand must survive all three.
    for (const Text& text : {Text(), Text(u"<push><font><id>1</id>"), Text(u"\xFFFE\xD800 garbage")}) {
        // Each text starts from the flags a parse sets; no message lowers them without parsing.
        panel().session.modelChanged = false;
        panel().session.isWaiting = true;
        panel().agent.applyFontsMessage(text, ParseMode::Push);
        EXPECT_EQ(panel().session.lastParseResult.load(), ParseResult::Nothing);
        EXPECT_TRUE(panel().session.modelChanged.load());
        EXPECT_FALSE(panel().session.isWaiting.load());
        EXPECT_TRUE(model().families.at(u"Sans").fonts.contains(u"1"));
    }
}

// The pin needs a download failure, a panel without focus and sync switched on. Fonts information
// that answers a pending refresh does not set it, but a push during a refresh does. Only mode 1
// lowers the refresh flag, even when its text is empty.
TEST_F(FontsApplyTest, ErrorPinConditionsAndTheRefreshFlag) {
    const Text failed = fontXml(u"1", u"downloadFailed", u"Sans");
    const struct {
        const char* name;
        bool focus;
        bool syncOff;
        bool refresh;
        int32_t mode;
        Text text;
        bool pin;
        bool refreshAfter;
    } cases[] = {
        {"push failure", false, false, false, 0, push(failed), true, false},
        {"push failure during refresh", false, false, true, 0, push(failed), true, true},
        {"information failure", false, false, false, 1, fontsInfo(failed), true, false},
        {"information answering a refresh", false, false, true, 1, fontsInfo(failed), false, false},
        {"panel has focus", true, false, false, 0, push(failed), false, false},
        {"sync off", false, true, false, 0, push(failed), false, false},
        {"conflict is no pin", false, false, false, 0, push(fontXml(u"1", u"conflict", u"Sans")), false, false},
        {"empty information clears the refresh", false, false, true, 1, u"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each row; a pin line left by an earlier row would otherwise count
        // for this one.
        container.clear();
        // A table over the error pin's conditions.
        panel().session.panelHasFocus = c.focus;
        panel().session.isSyncOff = c.syncOff;
        panel().session.refreshPending = c.refresh;
        panel().agent.applyFontsMessage(c.text, static_cast<ParseMode>(c.mode));
        EXPECT_EQ(container.logged(u"Setting Error Pin on Menu Bar"), c.pin);
        EXPECT_EQ(panel().session.refreshPending.load(), c.refreshAfter);
    }
}

}  // namespace
