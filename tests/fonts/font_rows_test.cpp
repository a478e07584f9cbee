// SPDX-License-Identifier: MIT
// The synced screen's rows: which families are sent and when, the three HTML
// lists of a family, its state word, the syncing line and the tray icon.
#include <gtest/gtest.h>

#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "fonts/font_family.h"
#include "support/panel_fixture.h"
#include "xml/xml_parser.h"

namespace {

// Stores hand-built families in the model, has the controller send its rows, and reads the
// messages back from the fake container. The fixture first puts the session on the synced screen
// with INIT marked as sent, so that a test starts with no earlier message in the record. Reading
// back undoes one XML encoding, so the expected lists are the HTML text as the user interface gets
// it. Sending clears the changed flags of the families it handles, so table tests empty both the
// model and the record before each case, and a family has to be stored as changed to appear at
// all.
FontEntry font(const Text& id, const Text& variation, FontStatus status, const Text& sortOrder) {
    FontEntry f;
    f.id = id;
    f.fullName = u"Full " + variation;
    f.status = status;
    f.variationName = variation;
    f.sortOrder = sortOrder;
    return f;
}

constexpr FontStatus A = FontStatus::Activated;
constexpr FontStatus D = FontStatus::Downloading;

// A family as the model keeps it, with its derived fields filled the way
// the model's own bookkeeping fills them.
FontFamily family(const Text& name, const std::vector<FontEntry>& fonts) {
    FontFamily f;
    f.name = name;
    f.familyURL = u"https://fonts.example.test/family/" + name;
    for (const FontEntry& entry : fonts) {
        // Counted before the append, so an entry with a repeated id would be counted but not
        // stored; the expectation on the append catches such a table.
        if (entry.status == D) ++f.downloadingCount;
        if (entry.status == FontStatus::Conflict || entry.status == FontStatus::DownloadFailed) {
            f.failedFonts[entry.id] = entry.status;
        }
        EXPECT_TRUE(f.fonts.append(entry)) << u8(entry.id);
    }
    // Same precedence as in the model: a download outweighs a failure, and a failure outweighs
    // synced.
    f.status = f.downloadingCount > 0 ? FamilySyncing : f.failedFonts.empty() ? FamilySynced : FamilyFailed;
    // Has to follow the line above, which would call a family without fonts synced.
    if (fonts.empty()) f.status = FamilyEmpty;
    // True as soon as not every font is downloading: 2 of 6 gives true, 1 of 1 gives false, and an
    // empty family gives false because 0 equals 0.
    f.syncedOneFont = f.downloadingCount != static_cast<int32_t>(fonts.size());
    // Rows are sent for changed families, so without this the family would not reach the screen.
    f.changed = true;
    return f;
}

// Spans as the user interface receives them (after one XML decoding).
Text synced(const Text& inner) {
    // Adds the markup without escaping the text, so callers pass names in the escaped form they
    // expect.
    return u"<span class=\"fontFamilyItemSynced\">" + inner + u"</span>";
}
Text syncing(const Text& inner) {
    return u"<span class=\"fontFamilyItemSyncing\">" + inner + u"</span>";
}

// One fontFamily element, read back. An absent element and an empty one both leave an empty text
// here; the list of element names is what tells them apart.
struct Row {
    std::vector<std::string> elements;  // child element names, in order
    Text name, url, syncedOneFont, shortList, longList, others, state;
};

// The syncing line has a flag beside its text because it is sent even when it has nothing to say.
struct Screen {
    std::vector<Row> rows;
    bool hasSyncingFonts = false;
    bool syncingFontsLast = false;
    Text syncingFonts;
};

class FontRowsTest : public PanelTest {
protected:
    void SetUp() override {
        start();
        // Drops whatever start() sent, so the helpers below can insist on exactly one message.
        container.clear();
        // The synced screen after INIT, without the messages that would send rows of their own.
        panel().session.panelState = PanelState::Synced;
        panel().session.isInitSent = true;
        // Short templates with a known placeholder, so the expected texts do not depend on the
        // texts loaded at start.
        panel().texts.others = u"+@#num@# Others";
        panel().texts.fontSyncingOneFont = u"Syncing @#num@# font...";
        panel().texts.fontSyncing = u"Syncing @#num@# fonts...";
    }

    // Holds the messenger lock for the duration of the call, and releases it before the test reads
    // the record.
    void sendRows() {
        std::scoped_lock lock(panel().MessengerLock);
        panel().controller.sendFontRows();
    }

    std::vector<MessageRecord> screens() const { return container.sentTo(u"FontsPanel_UI", u"UPDATE_SYNCED_SCREEN"); }
    std::vector<MessageRecord> icons() const { return container.sentTo(u"Q7Container_BL", u"ChangeNotificationIcon"); }

    // The one UPDATE_SYNCED_SCREEN sent since the last clear(), read back.
    Screen onlyScreen() {
        // More or fewer than one message fails the test but does not end it. With none, the
        // default screen is returned, which is why callers assert the number of rows before they
        // index it.
        const auto sent = screens();
        EXPECT_EQ(sent.size(), 1u);
        Screen screen;
        if (sent.empty()) return screen;
        EXPECT_EQ(u8(sent[0].targetType), "Applet");
        EXPECT_EQ(u8(sent[0].targetVersion), "1.0");
        XMLParser xml;
        EXPECT_TRUE(xml.initWithXMLString(sent[0].payload)) << u8(sent[0].payload);
        XMLNodeHandle root;
        EXPECT_TRUE(xml.getRootNode(root));
        if (!root) return screen;
        // The DOM itself shows the element order.
        pugi::xml_document doc;
        // Parsed a second time with pugixml, because queries by path give values but not the order
        // in which the children stand.
        EXPECT_TRUE(doc.load_string(toUtf8(sent[0].payload).c_str()));
        EXPECT_STREQ(doc.document_element().name(), "data");
        std::vector<pugi::xml_node> families;
        for (const pugi::xml_node& f : doc.document_element().children("fontFamily")) families.push_back(f);
        // Stays 0 if the query finds nothing, so the loop below is skipped.
        int32_t count = 0;
        (void)xml.getNodeListForXQuery(u"/data/fontFamily", &count);
        for (int32_t i = 0; i < count; ++i) {
            // This parser counts positions from 0, so the first family is fontFamily[0]; standard
            // XPath would start at 1.
            const Text base = u"/data/fontFamily[" + intToText(i) + u"]/";
            Row row;
            // Keeps the index within the nodes pugixml found, should the two parsers disagree on
            // their number.
            if (static_cast<size_t>(i) < families.size()) {
                for (const pugi::xml_node& child : families[static_cast<size_t>(i)].children()) {
                    row.elements.emplace_back(child.name());
                }
            }
            (void)xml.stringValueForXQuery(base + u"fontFamilyName", row.name);
            (void)xml.stringValueForXQuery(base + u"fontFamilyURL", row.url);
            (void)xml.stringValueForXQuery(base + u"syncedOneFont", row.syncedOneFont);
            (void)xml.stringValueForXQuery(base + u"fontChildrenShortList", row.shortList);
            (void)xml.stringValueForXQuery(base + u"fontChildrenLongList", row.longList);
            (void)xml.stringValueForXQuery(base + u"fontChildrenOthers", row.others);
            (void)xml.stringValueForXQuery(base + u"state", row.state);
            screen.rows.push_back(std::move(row));
        }
        screen.hasSyncingFonts = xml.stringValueForXQuery(u"/data/syncingFonts", screen.syncingFonts);
        // The handle is null for an element without children, hence the test of last before its
        // name is used.
        const pugi::xml_node last = doc.document_element().last_child();
        screen.syncingFontsLast = last && std::string(last.name()) == "syncingFonts";
        return screen;
    }

    // Expects exactly one icon message and returns its type. The showCount check runs along with
    // it in each test that asks for the icon.
    Text onlyIcon() {
        const auto sent = icons();
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) return {};
        XMLParser xml;
        Text icon;
        EXPECT_TRUE(xml.initWithXMLString(sent[0].payload));
        EXPECT_TRUE(xml.stringValueForXQuery(u"/NotificationIconData/iconType", icon));
        Text showCount;
        EXPECT_TRUE(xml.stringValueForXQuery(u"/NotificationIconData/showCount", showCount));
        EXPECT_EQ(u8(showCount), "false");
        return icon;
    }
};

// Sorted, the fonts are Light, Regular, Medium, Bold, Black, Heavy. The short list takes the first
// four, with a comma inside each span but the last. The long list repeats these four, adds a span
// holding just the comma, and goes on with Black and Heavy. Two fonts lie beyond the fourth,
// giving "+2", and Black among them is downloading, so the label uses the syncing class.
TEST_F(FontRowsTest, SixFontExampleComesOutExactly) {
    // Stored out of order: the rows follow sortOrder.
    storeFamily(model(), family(u"Example Sans", {
                                                     font(u"f6", u"Heavy", A, u"6"),
                                                     font(u"f3", u"Medium", D, u"3"),
                                                     font(u"f1", u"Light", A, u"1"),
                                                     font(u"f5", u"Black", D, u"5"),
                                                     font(u"f2", u"Regular", A, u"2"),
                                                     font(u"f4", u"Bold", A, u"4"),
                                                 }));
    sendRows();

    const Screen screen = onlyScreen();
    ASSERT_EQ(screen.rows.size(), 1u);
    const Row& row = screen.rows[0];
    // Compares names and order together, so a moved or missing element fails even if its text
    // would be right.
    EXPECT_EQ(row.elements,
              (std::vector<std::string>{"fontFamilyName", "fontFamilyURL", "syncedOneFont", "fontChildrenShortList",
                                        "fontChildrenLongList", "fontChildrenOthers", "state"}));
    EXPECT_EQ(u8(row.name), "Example Sans");
    EXPECT_EQ(u8(row.url), "https://fonts.example.test/family/Example Sans");
    EXPECT_EQ(u8(row.syncedOneFont), "true");
    EXPECT_EQ(u8(row.shortList),
              "<span class=\"fontFamilyItemSynced\">Light, </span>"
              "<span class=\"fontFamilyItemSynced\">Regular, </span>"
              "<span class=\"fontFamilyItemSyncing\">Medium, </span>"
              "<span class=\"fontFamilyItemSynced\">Bold</span>");
    EXPECT_EQ(u8(row.longList),
              "<span class=\"fontFamilyItemSynced\">Light, </span>"
              "<span class=\"fontFamilyItemSynced\">Regular, </span>"
              "<span class=\"fontFamilyItemSyncing\">Medium, </span>"
              "<span class=\"fontFamilyItemSynced\">Bold</span>"
              "<span class=\"fontFamilyItemSynced\">, </span>"
              "<span class=\"fontFamilyItemSyncing\">Black, </span>"
              "<span class=\"fontFamilyItemSynced\">Heavy</span>");
    EXPECT_EQ(u8(row.others), "<span class=\"fontFamilyItemSyncing\">+2 Others</span>");
    EXPECT_EQ(u8(row.state), "downloading");

    EXPECT_TRUE(screen.hasSyncingFonts);
    EXPECT_TRUE(screen.syncingFontsLast);
    // Medium and Black are the two downloading fonts.
    EXPECT_EQ(u8(screen.syncingFonts), "Syncing 2 fonts...");
    EXPECT_EQ(u8(onlyIcon()), "sync");
    // The icon goes before the rows.
    const auto names = container.sentNames();
    // Guards the two index accesses below and shows that nothing else was sent.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(u8(names[0]), "ChangeNotificationIcon");
    EXPECT_EQ(u8(names[1]), "UPDATE_SYNCED_SCREEN");
}

// Up to four fonts fill the short list alone; the long list and the label stay empty. From the
// fifth font on all three are filled. In the five-font case the lone comma takes the class of the
// fourth font, D, which is syncing, while the label is synced because E, the one font beyond the
// fourth, is not downloading. The last case shows that failures have no class of their own.
TEST_F(FontRowsTest, ListShapesByFamilySize) {
    const struct {
        const char* label;
        std::vector<FontEntry> fonts;
        Text shortList, longList, others;
    } cases[] = {
        {"one font", {font(u"1", u"A", A, u"1")}, synced(u"A"), u"", u""},
        {"four fonts",
         {font(u"1", u"A", A, u"1"), font(u"2", u"B", D, u"2"), font(u"3", u"C", A, u"3"), font(u"4", u"D", D, u"4")},
         synced(u"A, ") + syncing(u"B, ") + synced(u"C, ") + syncing(u"D"),
         u"",
         u""},
        {"five fonts, the fourth syncing",
         {font(u"1", u"A", A, u"1"), font(u"2", u"B", A, u"2"), font(u"3", u"C", A, u"3"), font(u"4", u"D", D, u"4"),
          font(u"5", u"E", A, u"5")},
         synced(u"A, ") + synced(u"B, ") + synced(u"C, ") + syncing(u"D"),
         synced(u"A, ") + synced(u"B, ") + synced(u"C, ") + syncing(u"D") + syncing(u", ") + synced(u"E"),
         synced(u"+1 Others")},
        {"conflicting and failed fonts use the synced class",
         {font(u"1", u"A", FontStatus::Conflict, u"1"), font(u"2", u"B", FontStatus::DownloadFailed, u"2")},
         synced(u"A, ") + synced(u"B"),
         u"",
         u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The family name is the same in each case and the record must hold one message, so both
        // are emptied first.
        clearFontFamilies(model());
        container.clear();
        storeFamily(model(), family(u"Fam", c.fonts));
        sendRows();
        const Screen screen = onlyScreen();
        ASSERT_EQ(screen.rows.size(), 1u);
        EXPECT_EQ(u8(screen.rows[0].shortList), u8(c.shortList));
        EXPECT_EQ(u8(screen.rows[0].longList), u8(c.longList));
        EXPECT_EQ(u8(screen.rows[0].others), u8(c.others));
    }
}

// Leading spaces and a sign are accepted, reading stops at the first other character, and a text
// without digits counts as 0. In the second case the keys are 3, -5, 2 and 0, which gives M5, E,
// X2, P3. Equal keys need a stable sort: "7", "07" and "7 " are all 7 and stay in the order in
// which they were stored.
TEST_F(FontRowsTest, SortOrderIsReadAsAtoiAndTiesKeepTheirOrder) {
    const struct {
        const char* label;
        std::vector<FontEntry> fonts;
        Text shortList;
    } cases[] = {
        {"10, 2, abc",
         {font(u"1", u"Ten", A, u"10"), font(u"2", u"Two", A, u"2"), font(u"3", u"Abc", A, u"abc")},
         synced(u"Abc, ") + synced(u"Two, ") + synced(u"Ten")},
        {"sign, spaces, digits then letters",
         {font(u"1", u"P3", A, u"+3"), font(u"2", u"M5", A, u" -5"), font(u"3", u"X2", A, u"2x"),
          font(u"4", u"E", A, u"")},
         synced(u"M5, ") + synced(u"E, ") + synced(u"X2, ") + synced(u"P3")},
        {"out of range saturates instead of wrapping",
         {font(u"1", u"Huge", A, u"99999999999999999999"), font(u"2", u"Max", A, u"2147483647"),
          font(u"3", u"Wrap", A, u"4294967297"), font(u"4", u"Tiny", A, u"-99999999999999999999")},
         // 2^32 + 1 would wrap to 1; saturated it ties with Huge and Max and keeps its place.
         synced(u"Tiny, ") + synced(u"Huge, ") + synced(u"Max, ") + synced(u"Wrap")},
        {"equal keys keep the family's order",
         {font(u"1", u"First", A, u"7"), font(u"2", u"Zero", A, u"x"), font(u"3", u"Second", A, u"07"),
          font(u"4", u"Third", A, u"7 ")},
         synced(u"Zero, ") + synced(u"First, ") + synced(u"Second, ") + synced(u"Third")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clearFontFamilies(model());
        container.clear();
        storeFamily(model(), family(u"Fam", c.fonts));
        sendRows();
        const Screen screen = onlyScreen();
        ASSERT_EQ(screen.rows.size(), 1u);
        EXPECT_EQ(u8(screen.rows[0].shortList), u8(c.shortList));
    }
}

// Sorted by order, the fonts are f3, f2, f4, f5, f6, f1. The status shown comes from the first
// font stored with the same variation: f1 makes all three Bold fonts syncing, and f2 makes both
// Regular fonts synced, although f4 itself is downloading. The status therefore has to be
// collected before sorting.
TEST_F(FontRowsTest, FontsOfOneVariationShowTheFirstOnesStatus) {
    // "First" is by the family's order, not by the sorted one: Bold (f1) is
    // downloading and listed last; its twin sorts first and shows syncing too.
    storeFamily(model(), family(u"Fam", {
                                            font(u"f1", u"Bold", D, u"9"),
                                            font(u"f2", u"Regular", A, u"2"),
                                            font(u"f3", u"Bold", A, u"1"),
                                            font(u"f4", u"Regular", D, u"3"),
                                            font(u"f5", u"Light", A, u"4"),
                                            font(u"f6", u"Bold", A, u"5"),
                                        }));
    sendRows();
    const Screen screen = onlyScreen();
    ASSERT_EQ(screen.rows.size(), 1u);
    EXPECT_EQ(u8(screen.rows[0].shortList),
              u8(syncing(u"Bold, ") + synced(u"Regular, ") + synced(u"Regular, ") + synced(u"Light")));
    EXPECT_EQ(u8(screen.rows[0].longList),
              u8(screen.rows[0].shortList + synced(u", ") + syncing(u"Bold, ") + syncing(u"Bold")));
    // The others label follows the displayed status of the fonts beyond the fourth.
    EXPECT_EQ(u8(screen.rows[0].others), u8(syncing(u"+2 Others")));
}

TEST_F(FontRowsTest, StateWordFollowsItsPrecedence) {
    // Takes the family by value, so base stays intact for the other cases. Three fields are set
    // without regard to the fonts, which allows states such as a failure for a font the family
    // does not hold.
    const auto withFailures = [](FontFamily f, std::map<Text, FontStatus> failed, int32_t downloading, int32_t status) {
        f.failedFonts = std::move(failed);
        f.downloadingCount = downloading;
        f.status = status;
        return f;
    };
    // One activated font, so a differing state word can come only from the fields replaced in each
    // case.
    const FontFamily base = family(u"Fam", {font(u"a", u"A", A, u"1")});
    const struct {
        const char* label;
        FontFamily family;
        const char* state;
    } cases[] = {
        {"conflict while another font downloads", withFailures(base, {{u"a", FontStatus::Conflict}}, 1, FamilySyncing),
         "downloading"},
        {"a conflict anywhere among failures",
         withFailures(base, {{u"a", FontStatus::DownloadFailed}, {u"b", FontStatus::Conflict}}, 0, FamilyFailed),
         "conflict"},
        {"download failures only", withFailures(base, {{u"a", FontStatus::DownloadFailed}}, 0, FamilyFailed),
         "downloadFailed"},
        {"emptied family", family(u"Fam", {}), "deactivated"},
        {"failure removed, status not yet revaluated", withFailures(base, {}, 0, FamilyFailed), "activated"},
        {"synced", base, "activated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clearFontFamilies(model());
        container.clear();
        storeFamily(model(), c.family);
        sendRows();
        const Screen screen = onlyScreen();
        ASSERT_EQ(screen.rows.size(), 1u);
        // A running download comes first, then a conflict, even when a download failure stands
        // before it in the map, then a download failure. The case with a failed status but no
        // recorded failure yields "activated", so the status field alone does not produce a
        // failure word.
        EXPECT_EQ(u8(screen.rows[0].state), c.state);
    }
}

// A family without fonts is still sent, with its seven elements present and the lists empty, which
// is how the screen learns that it is gone. The syncing line is present but empty as well, since
// nothing downloads, and the icon is normal.
TEST_F(FontRowsTest, EmptiedFamilyArrivesDeactivatedWithEmptyLists) {
    storeFamily(model(), family(u"Gone", {}));
    sendRows();
    const Screen screen = onlyScreen();
    ASSERT_EQ(screen.rows.size(), 1u);
    const Row& row = screen.rows[0];
    EXPECT_EQ(row.elements.size(), 7u);
    EXPECT_EQ(u8(row.state), "deactivated");
    EXPECT_EQ(u8(row.syncedOneFont), "false");
    EXPECT_TRUE(row.shortList.empty());
    EXPECT_TRUE(row.longList.empty());
    EXPECT_TRUE(row.others.empty());
    EXPECT_TRUE(screen.hasSyncingFonts);
    EXPECT_TRUE(screen.syncingFonts.empty());
    EXPECT_EQ(u8(onlyIcon()), "normal");
}

TEST_F(FontRowsTest, NamesReachTheUserInterfaceAsTextNeverAsMarkup) {
    FontFamily f = family(u"Tom & <b>Jerry</b>", {
                                                     font(u"1", u"<img src=x onerror=alert(1)>", A, u"1"),
                                                     font(u"2", u"Bold \"&amp;\"", D, u"2"),
                                                     font(u"3", u"It's", A, u"3"),
                                                     font(u"4", u"</span><span>", A, u"4"),
                                                     font(u"5", u"5 > 4", A, u"5"),
                                                 });
    // Set separately, since the builder would have made the address from the name; this one has
    // characters of its own that need encoding.
    f.familyURL = u"https://fonts.example.test/f?a=1&b=<2>";
    storeFamily(model(), f);
    sendRows();

    const auto sent = screens();
    ASSERT_EQ(sent.size(), 1u);
    // Escaped once by hand and once by the serialisation.
    EXPECT_NE(sent[0].payload.find(u"Tom &amp;amp; &amp;lt;b&amp;gt;Jerry"), Text::npos) << u8(sent[0].payload);

    const Screen screen = onlyScreen();
    ASSERT_EQ(screen.rows.size(), 1u);
    const Row& row = screen.rows[0];
    EXPECT_EQ(u8(row.name), "Tom &amp; &lt;b&gt;Jerry&lt;/b&gt;");
    // The address is not pre-escaped: one decoding gives it back.
    EXPECT_EQ(u8(row.url), "https://fonts.example.test/f?a=1&b=<2>");
    // The second name already contains the text &amp; and is still escaped like any other, so it
    // arrives as &amp;amp; and displays as typed. Skipping text that looks escaped would change
    // the name.
    EXPECT_EQ(u8(row.shortList),
              u8(synced(u"&lt;img src=x onerror=alert(1)&gt;, ") + syncing(u"Bold &quot;&amp;amp;&quot;, ") +
                 synced(u"It&apos;s, ") + synced(u"&lt;/span&gt;&lt;span&gt;")));
    EXPECT_EQ(u8(row.longList), u8(row.shortList + synced(u", ") + synced(u"5 &gt; 4")));

    // Read as HTML, every list is spans with text only: no element a name smuggled in.
    for (const Text* list : {&row.shortList, &row.longList, &row.others}) {
        // The spans stand side by side, so they need a single enclosing element to parse as a
        // document.
        XMLParser html;
        ASSERT_TRUE(html.initWithXMLString(u"<r>" + *list + u"</r>")) << u8(*list);
        int32_t elements = 0;
        (void)html.getNodeListForXQuery(u"//*", &elements);
        int32_t spans = 0;
        (void)html.getNodeListForXQuery(u"/r/span", &spans);
        // The one extra element is the enclosing r. The long list has 4 spans, the comma span and
        // 1 more, so 6 spans and 7 elements; a name read as markup would raise the total or break
        // the parse.
        EXPECT_EQ(elements, spans + 1) << u8(*list);
    }
}

// Stored as beta, Alpha, Gamma, delta and expected as Alpha, beta, delta: a comparison that minds
// case would put the capital first and then happen to agree, but Gamma and delta are told apart by
// the changed flag, not by order.
TEST_F(FontRowsTest, OnlyChangedFamiliesInCaseInsensitiveOrder) {
    storeFamily(model(), family(u"beta", {font(u"b1", u"Regular", A, u"1")}));
    storeFamily(model(), family(u"Alpha", {font(u"a1", u"Regular", A, u"1")}));
    FontFamily quiet = family(u"Gamma", {font(u"g1", u"Regular", D, u"1")});
    // Keeps the family off the screen while its downloading font remains in the model.
    quiet.changed = false;
    storeFamily(model(), quiet);
    storeFamily(model(), family(u"delta", {font(u"d1", u"Regular", A, u"1")}));
    sendRows();

    const Screen screen = onlyScreen();
    std::vector<std::string> names;
    for (const Row& row : screen.rows) names.push_back(u8(row.name));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "delta"}));
    // The unchanged family still counts towards the model-wide syncing line.
    EXPECT_EQ(u8(screen.syncingFonts), "Syncing 1 font...");
    EXPECT_EQ(u8(onlyIcon()), "sync");

    for (const auto& [key, f] : model().families) {
        SCOPED_TRACE(u8(key));
        EXPECT_FALSE(f.changed);
        // Sending records the status just shown as the previous one. Gamma was not sent and keeps
        // the initial value, so its next row would still start from FamilyNew.
        EXPECT_EQ(f.previousStatus, key == u"Gamma" ? FamilyNew : f.status);
    }
    // The line is written with the status from before the send: 6 is the initial FamilyNew, 2 is
    // FamilySynced.
    EXPECT_TRUE(container.logged(u"Updating Font : Alpha , Font prevStatus = 6, currStatus = 2"));
    EXPECT_FALSE(container.logged(u"Updating Font : Gamma , Font prevStatus = 6, currStatus = 1"));

    // A second pass finds nothing changed: nothing is sent, not even the icon.
    container.clear();
    sendRows();
    EXPECT_TRUE(container.sent().empty());
}

TEST_F(FontRowsTest, SyncingLineCountsTheWholeModel) {
    // Two placeholders in one template, so replacing just the first would show in the third case.
    panel().texts.fontSyncing = u"@#num@# of @#num@# syncing";
    const struct {
        const char* label;
        int32_t downloading;
        const char* line;
        const char* icon;
    } cases[] = {
        {"none", 0, "", "normal"},
        {"one", 1, "Syncing 1 font...", "sync"},
        {"several, every placeholder replaced", 3, "3 of 3 syncing", "sync"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        clearFontFamilies(model());
        container.clear();
        // An activated font keeps the family from being empty in the case without downloads. Its
        // id cannot clash with the numeric ids added below.
        std::vector<FontEntry> fonts{font(u"x", u"X", A, u"0")};
        for (int32_t i = 0; i < c.downloading; ++i) fonts.push_back(font(intToText(i), u"D", D, u"1"));
        storeFamily(model(), family(u"Fam", fonts));
        sendRows();
        const Screen screen = onlyScreen();
        EXPECT_TRUE(screen.hasSyncingFonts);
        EXPECT_TRUE(screen.syncingFontsLast);
        // No download gives an empty line, one takes the singular template, and more take the
        // plural one, where both placeholders become 3.
        EXPECT_EQ(u8(screen.syncingFonts), c.line);
        EXPECT_EQ(u8(onlyIcon()), c.icon);
    }
}

// Seven fonts less the four shown leave 3, which must appear at both places in the label.
TEST_F(FontRowsTest, OthersTextReplacesEveryPlaceholder) {
    panel().texts.others = u"+@#num@# (@#num@#)";
    std::vector<FontEntry> fonts;
    for (int i = 0; i < 7; ++i) fonts.push_back(font(intToText(i), u"V" + intToText(i), A, intToText(i)));
    storeFamily(model(), family(u"Fam", fonts));
    sendRows();
    const Screen screen = onlyScreen();
    ASSERT_EQ(screen.rows.size(), 1u);
    EXPECT_EQ(u8(screen.rows[0].others), u8(synced(u"+3 (3)")));
}

// Away from the synced screen the call sends neither rows nor icon and leaves the changed flags
// set. That is what lets both families go out together once the screen is shown; clearing the
// flags early would lose them.
TEST_F(FontRowsTest, OutsideTheSyncedScreenFamiliesWaitForIt) {
    storeFamily(model(), family(u"Alpha", {font(u"a1", u"Regular", A, u"1")}));
    storeFamily(model(), family(u"Beta", {font(u"b1", u"Regular", A, u"1")}));
    for (const PanelState state :
         {PanelState::Waiting, PanelState::Welcome, PanelState::SyncOff, PanelState::DefaultSyncOff}) {
        SCOPED_TRACE(static_cast<int>(state));
        // Every screen but the synced one, in turn.
        panel().session.panelState = state;
        sendRows();
        EXPECT_TRUE(container.sent().empty());
        for (const auto& [key, f] : model().families) EXPECT_TRUE(f.changed) << u8(key);
    }
    panel().session.panelState = PanelState::Synced;
    sendRows();
    EXPECT_EQ(onlyScreen().rows.size(), 2u);
}

// Differs from waiting for the right screen: here the pass runs, the icon goes out and the flags
// are cleared, while the rows are dropped. The last part confirms that marking INIT as sent does
// not bring them back; a family has to change again first.
TEST_F(FontRowsTest, BeforeInitTheRowsAreDroppedButTheFlagsCleared) {
    // INIT not sent, then sent: set directly so that only the rows are sent.
    panel().session.isInitSent = false;
    storeFamily(model(), family(u"Alpha", {font(u"a1", u"Regular", D, u"1")}));
    sendRows();
    EXPECT_TRUE(screens().empty());
    EXPECT_EQ(u8(onlyIcon()), "sync");
    EXPECT_FALSE(model().families.begin()->second.changed);

    // After INIT only what changes again is sent.
    panel().session.isInitSent = true;
    container.clear();
    sendRows();
    EXPECT_TRUE(container.sent().empty());
}

// The icon needs the container client and the screen message does not, so a missing client must
// not end the pass before the rows are sent.
TEST_F(FontRowsTest, WithoutAContainerClientTheRowsStillGo) {
    panel().context.setContainer(nullptr);
    storeFamily(model(), family(u"Alpha", {font(u"a1", u"Regular", D, u"1")}));
    sendRows();
    EXPECT_EQ(onlyScreen().rows.size(), 1u);
    EXPECT_TRUE(icons().empty());
}

TEST_F(FontRowsTest, LargeFamilyKeepsEveryFontOnce) {
    // Many fonts sharing few variation names, in reverse sort order.
    constexpr int kFonts = 20000;
    std::vector<FontEntry> fonts;
    fonts.reserve(kFonts);
    for (int i = 0; i < kFonts; ++i) {
        // Variation and status both follow i % 3, so fonts that share a name also share a status:
        // V0 is downloading, V1 and V2 are activated. The sort order runs from 20000 down to 1,
        // the exact reverse of the stored order.
        fonts.push_back(font(u"id" + intToText(i), u"V" + intToText(i % 3), i % 3 == 0 ? D : A, intToText(kFonts - i)));
    }
    storeFamily(model(), family(u"Big", fonts));
    sendRows();
    const Screen screen = onlyScreen();
    ASSERT_EQ(screen.rows.size(), 1u);
    const Text& longList = screen.rows[0].longList;
    size_t spans = 0;
    // Closing tags begin with "</" and are not matched, so each hit is one span; searching on from
    // pos + 1 finds the next.
    for (size_t pos = longList.find(u"<span"); pos != Text::npos; pos = longList.find(u"<span", pos + 1)) ++spans;
    EXPECT_EQ(spans, static_cast<size_t>(kFonts) + 1);  // every font plus the separator span
    // Sorted ascending: the last stored font (sortOrder 1) leads.
    EXPECT_TRUE(screen.rows[0].shortList.starts_with(synced(u"V" + intToText((kFonts - 1) % 3) + u", ")))
        << u8(screen.rows[0].shortList);
    // Leaves 19996 fonts beyond the fourth. Those named V0 are downloading, so the label uses the
    // syncing class.
    EXPECT_EQ(u8(screen.rows[0].others), u8(syncing(u"+" + intToText(kFonts - 4) + u" Others")));
}

}  // namespace
