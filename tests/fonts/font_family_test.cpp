// SPDX-License-Identifier: MIT
// The font family model: the id-indexed font list, a family's derived fields
// as fonts are stored and removed, and the family map of a model.
#include "fonts/font_family.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "support/fake_container.h"

namespace {

// Drives the font list, a single family and a whole model through their operations and compares
// the outcome with expected values or with a plain standard container that receives the same
// changes. The small builders make an entry from an id and a status, and flatten a list to its ids
// so that order can be compared in one expression. Tests on the fixture share its captured log,
// model and family within one test body, so the order of updates matters: counts, failures and
// status carry over from step to step. Several tests clear the log halfway, so that their
// assertions see just the lines caused by the last step.
FontEntry font(const Text& id, FontStatus status, const Text& fullName = {}) {
    FontEntry f;
    f.id = id;
    f.status = status;
    f.fullName = fullName.empty() ? id + u" Regular" : fullName;
    return f;
}

// Copies each id out of its view into an owning text, so the result stays usable after the list
// changes.
std::vector<Text> ids(const FontList& fonts) {
    std::vector<Text> out;
    for (const FontView f : fonts) out.push_back(Text(f.id));
    return out;
}

// Fresh model and captured log lines for each test.
class FontsModelTest : public ::testing::Test {
protected:
    // Runs after the members below are constructed and before the test body, so a log line from
    // the body's first update is captured.
    FontsModelTest() { container.installLogging(); }

    FontModel& model() { return model_; }

    [[nodiscard]] std::vector<Text> linesMatching(const Text& prefix) const {
        std::vector<Text> out;
        for (const LoggedLine& line : container.lines()) {
            if (line.text.rfind(prefix, 0) == 0) out.push_back(line.text);
        }
        return out;
    }

    // Declared first, so it is destroyed last and outlives the model and the family.
    FakeContainer container;
    FontModel model_;
    FontFamily family;
};

// ---- FontList ----------------------------------------------------------------

// Random appends and erasures, long lists (indexed) and short ones, against a
// plain vector: same fonts in the same order with the same texts, found by id,
// and counted by status; copies stay independent.
TEST(FontsList, AgreesWithAPlainListOverRandomChanges) {
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // With 6 ids most appends meet a held id and the list stays short; with 400 it grows long.
    // Both sizes have to behave alike.
    for (const int idRange : {6, 40, 400}) {
        SCOPED_TRACE(idRange);
        FontList list;
        std::vector<FontEntry> plain;
        for (int step = 0; step < 3000; ++step) {
            const Text id = u"id-" + intToText(static_cast<int32_t>(random() % idRange));
            // Looked up before the list is touched: the answer decides below whether the append
            // must succeed and whether there is anything to erase.
            const auto held = std::find_if(plain.begin(), plain.end(), [&](const FontEntry& f) { return f.id == id; });
            // Two steps in three append on average. An erasure drawn for an id that is not held
            // does nothing on either side.
            if (random() % 3 != 0) {
                FontEntry entry = font(id, static_cast<FontStatus>(random() % 5), u"Full " + id + intToText(step));
                // The optional texts vary with the step, empty ones included, so that fonts of
                // different lengths sit side by side. Step 4 gives "Var4", "4" and "c"; step 5
                // gives an empty variation, "5" and "cc".
                entry.variationName = step % 2 ? Text() : u"Var" + intToText(step % 7);
                entry.sortOrder = intToText(step % 9);
                entry.conflictingFontName = Text(static_cast<size_t>(step % 3), u'c');
                // Must be compared before the push_back on the next line, which may reallocate the
                // vector and leave held dangling.
                EXPECT_EQ(list.append(entry), held == plain.end());
                if (held == plain.end()) plain.push_back(entry);
            } else if (held != plain.end()) {
                // Erases through the list's own lookup, so a wrong index would remove another font
                // and show up in the comparison below.
                list.erase(list.find(id));
                plain.erase(held);
            }
        }
        // Taken after the 3000 changes, so the copy has to reproduce an index shaped by many
        // erasures, not just by appends.
        const FontList copy = list;
        for (const FontList* checked : {static_cast<const FontList*>(&list), &copy}) {
            // Stops the test on a mismatch, because plain[i++] below would otherwise read past the
            // end of a shorter vector.
            ASSERT_EQ(checked->size(), plain.size());
            size_t i = 0;
            for (const FontView f : *checked) {
                const FontEntry& expected = plain[i++];
                EXPECT_EQ(f.id, expected.id);
                EXPECT_EQ(f.fullName, expected.fullName);
                EXPECT_EQ(f.status, expected.status);
                EXPECT_EQ(f.conflictingFontName, expected.conflictingFontName);
                EXPECT_EQ(f.variationName, expected.variationName);
                EXPECT_EQ(f.sortOrder, expected.sortOrder);
                EXPECT_EQ(f.id.data()[f.id.size()], u'\0');  // views end in U+0000
            }
            // The values 0 to 4 are the range that random() % 5 drew from above, so the counts
            // together cover each stored font.
            for (int s = 0; s < 5; ++s) {
                const auto status = static_cast<FontStatus>(s);
                EXPECT_EQ(
                    checked->countWithStatus(status),
                    std::count_if(plain.begin(), plain.end(), [&](const FontEntry& f) { return f.status == status; }));
            }
            // Probes the whole id range, including ids erased or not drawn at all, so that a stale
            // index entry shows up as a false hit.
            for (int k = 0; k < idRange; ++k) {
                const Text id = u"id-" + intToText(k);
                const bool expected =
                    std::any_of(plain.begin(), plain.end(), [&](const FontEntry& f) { return f.id == id; });
                EXPECT_EQ(checked->contains(id), expected) << u8(id);
            }
        }
    }
}

// Erasing b and then a moves c and d from places 2 and 3 to places 0 and 1. Lookups must follow
// that shift, and the erased ids must not resolve to whatever now stands in their old places.
TEST(FontsList, KeepsOrderAndFindsEveryFontAfterErasuresInTheMiddle) {
    FontList list;
    for (const char16_t* id : {u"a", u"b", u"c", u"d"}) EXPECT_TRUE(list.append(font(id, FontStatus::Activated)));
    list.erase(list.find(u"b"));
    list.erase(list.find(u"a"));
    EXPECT_EQ(ids(list), (std::vector<Text>{u"c", u"d"}));
    EXPECT_EQ(list.find(u"a"), list.end());
    EXPECT_EQ(list.find(u"b"), list.end());
    // Guards the dereference on the next line.
    ASSERT_NE(list.find(u"d"), list.end());
    EXPECT_EQ(list.find(u"d")->id, u"d");
    // A re-added font goes to the end and is found at its new place.
    EXPECT_TRUE(list.append(font(u"a", FontStatus::Downloading)));
    EXPECT_EQ(ids(list), (std::vector<Text>{u"c", u"d", u"a"}));
    EXPECT_EQ(list.find(u"a")->status, FontStatus::Downloading);
}

// A refused append leaves no trace: the held font keeps its Downloading status and the count for
// Activated stays at 0. Replacing a font therefore takes an erase first.
TEST(FontsList, RefusesASecondFontWithAHeldId) {
    FontList list;
    ASSERT_TRUE(list.append(font(u"a", FontStatus::Downloading)));
    EXPECT_FALSE(list.append(font(u"a", FontStatus::Activated)));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.find(u"a")->status, FontStatus::Downloading);
    EXPECT_EQ(list.countWithStatus(FontStatus::Downloading), 1);
    EXPECT_EQ(list.countWithStatus(FontStatus::Activated), 0);
}

// The counts go from 2 to 1 with the erase and to 0 with the clear. The clear must also empty the
// lookup, or b would still be found in an empty list.
TEST(FontsList, StatusCountsFollowAppendEraseAndClear) {
    FontList list;
    list.append(font(u"a", FontStatus::Downloading));
    list.append(font(u"b", FontStatus::Downloading));
    list.append(font(u"c", FontStatus::Deactivated));
    EXPECT_EQ(list.countWithStatus(FontStatus::Downloading), 2);
    EXPECT_EQ(list.countWithStatus(FontStatus::Deactivated), 1);
    list.erase(list.find(u"a"));
    EXPECT_EQ(list.countWithStatus(FontStatus::Downloading), 1);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.countWithStatus(FontStatus::Downloading), 0);
    EXPECT_EQ(list.find(u"b"), list.end());
}

TEST(FontsList, CopiesAndMovesKeepTheirOwnIndex) {
    FontList original;
    original.append(font(u"a", FontStatus::Activated));
    original.append(font(u"b", FontStatus::Downloading));
    FontList copy = original;
    // Changes the original after the copy was made. If the two shared an index, the copy would
    // lose a here or find it at a wrong place.
    original.erase(original.find(u"a"));
    ASSERT_NE(copy.find(u"a"), copy.end());
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy.countWithStatus(FontStatus::Downloading), 1);

    FontList moved = std::move(copy);
    // The lookup runs on the list that took over the contents, so its index has to arrive together
    // with the fonts.
    moved.erase(moved.find(u"b"));
    EXPECT_EQ(ids(moved), (std::vector<Text>{u"a"}));
    // Assigns to the moved-from list before it is read again; the assignment has to give it a
    // complete index once more.
    copy = moved;
    EXPECT_EQ(copy.find(u"a")->id, u"a");
}

// ---- FontFamily operations ---------------------------------------------------

TEST_F(FontsModelTest, DownloadingTwiceCountsOnceAndActivationEndsTheSyncing) {
    family.updateFont(font(u"A", FontStatus::Downloading));
    // The second report replaces the held font instead of adding to it, so the count stays at 1
    // and the list at one font.
    family.updateFont(font(u"A", FontStatus::Downloading));
    EXPECT_EQ(family.downloadingCount, 1);
    EXPECT_EQ(family.status, FamilySyncing);
    EXPECT_EQ(family.fonts.size(), 1u);
    family.updateFont(font(u"A", FontStatus::Activated));
    EXPECT_EQ(family.downloadingCount, 0);
    EXPECT_EQ(family.status, FamilySynced);
}

// Status is decided in the order downloading, failed, synced. While A downloads the family is
// syncing; once the count is back at 0, the recorded failure of B decides and the family is
// failed, although the font just stored is fine.
TEST_F(FontsModelTest, ActivationLeavesTheFamilyFailedWhileAnotherFontFailed) {
    family.updateFont(font(u"B", FontStatus::DownloadFailed));
    family.updateFont(font(u"A", FontStatus::Downloading));
    EXPECT_EQ(family.status, FamilySyncing);  // downloading overrides the failure
    family.updateFont(font(u"A", FontStatus::Activated));
    EXPECT_EQ(family.status, FamilyFailed);
    EXPECT_EQ(family.failedFonts, (std::map<Text, FontStatus>{{u"B", FontStatus::DownloadFailed}}));
}

TEST_F(FontsModelTest, ConflictIsRecordedAndClearedByALaterActivation) {
    family.updateFont(font(u"A", FontStatus::Conflict));
    EXPECT_EQ(family.status, FamilyFailed);
    EXPECT_EQ(family.failedFonts, (std::map<Text, FontStatus>{{u"A", FontStatus::Conflict}}));
    const auto line = container.findLine(u"The Font conflicts with another already present on User's Machine");
    // Stops before the dereferences below if the line was not logged. The level expected here is
    // 50, where ordinary updates and removals log at 30.
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, 50);
    EXPECT_EQ(line->operation, u"revaluateFontFamilyStatus");

    // Storing the font again replaces its failure record as well; with no failure and no download
    // left, the family counts as synced.
    family.updateFont(font(u"A", FontStatus::Activated));
    EXPECT_TRUE(family.failedFonts.empty());
    EXPECT_EQ(family.status, FamilySynced);
}

// The failure map holds one entry per font id, so the later status replaces the earlier one and a
// font cannot be listed under both.
TEST_F(FontsModelTest, DownloadFailureOverwritesAnEarlierConflictOfTheSameFont) {
    family.updateFont(font(u"A", FontStatus::Conflict));
    family.updateFont(font(u"A", FontStatus::DownloadFailed));
    EXPECT_EQ(family.failedFonts, (std::map<Text, FontStatus>{{u"A", FontStatus::DownloadFailed}}));
    EXPECT_TRUE(container.findLine(u"The Font syncing failed due to download error"));
}

// Removal and evaluation are separate steps. removeFont clears the failure of A but leaves the
// family status at failed; it takes the next updateFont to bring it up to date, and storing B
// again with an unchanged status is enough for that.
TEST_F(FontsModelTest, RemovalDropsTheFailureButDoesNotRevaluate) {
    family.updateFont(font(u"A", FontStatus::DownloadFailed));
    family.updateFont(font(u"B", FontStatus::Activated));
    ASSERT_EQ(family.status, FamilyFailed);
    EXPECT_TRUE(family.removeFont(u"A", std::nullopt, true));
    EXPECT_TRUE(family.failedFonts.empty());
    EXPECT_EQ(family.status, FamilyFailed);
    family.updateFont(font(u"B", FontStatus::Activated));
    EXPECT_EQ(family.status, FamilySynced);
}

TEST_F(FontsModelTest, UpdatingAHeldFontLogsRemovalThenUpdateAndMovesItToTheEnd) {
    family.name = u"Sans";
    family.updateFont(font(u"A", FontStatus::Activated));
    family.updateFont(font(u"B", FontStatus::Activated));
    // Drops the lines of the first two updates, so the comparison below sees just the replacement.
    container.clear();
    family.updateFont(font(u"A", FontStatus::Downloading, u"Sans Bold"));
    EXPECT_EQ(ids(family.fonts), (std::vector<Text>{u"B", u"A"}));
    // The removal line names the font by its id, the update line by its full name. Their order
    // shows that the old entry goes before the new one is stored, which is also why A ends up
    // behind B.
    const std::vector<Text> expected{u"Removing Font A from family Sans",
                                     u"Updated Font Sans Bold from family Sans with status downloading"};
    std::vector<Text> got;
    for (const LoggedLine& line : container.lines()) {
        EXPECT_EQ(line.level, 30);
        got.push_back(line.text);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(FontsModelTest, RemovingAnUnknownIdChangesAndLogsNothing) {
    family.updateFont(font(u"A", FontStatus::Downloading));
    container.clear();
    // The call still returns true for an id that is not held, so the result does not tell whether
    // a font was removed.
    EXPECT_TRUE(family.removeFont(u"Z", std::nullopt, true));
    EXPECT_EQ(family.fonts.size(), 1u);
    EXPECT_EQ(family.downloadingCount, 1);
    EXPECT_TRUE(container.lines().empty());
}

// The last argument decides whether the downloading count follows the removal. The count goes from
// 2 to 1 for A and then stays at 1 for B, although the list is empty by then: a caller that passes
// false has to settle the count itself.
TEST_F(FontsModelTest, RemovingADownloadingFontAdjustsTheCountOnlyWhenAsked) {
    family.updateFont(font(u"A", FontStatus::Downloading));
    family.updateFont(font(u"B", FontStatus::Downloading));
    family.removeFont(u"A", std::nullopt, true);
    EXPECT_EQ(family.downloadingCount, 1);
    // Passes the index it already has in place of std::nullopt; the outcome for the list is the
    // same.
    family.removeFont(u"B", family.findFontIndex(u"B"), false);
    EXPECT_EQ(family.downloadingCount, 1);
    EXPECT_TRUE(family.fonts.empty());
}

// With three of three fonts downloading the flag is false. Once B is activated, two of three are
// downloading and the flag turns true, while the family as a whole is still syncing.
TEST_F(FontsModelTest, SyncedOneFontNeedsOneFontThatIsNotDownloading) {
    for (const char16_t* id : {u"A", u"B", u"C"}) family.updateFont(font(id, FontStatus::Downloading));
    EXPECT_FALSE(family.syncedOneFont);
    family.updateFont(font(u"B", FontStatus::Activated));
    EXPECT_TRUE(family.syncedOneFont);
    EXPECT_EQ(family.downloadingCount, 2);
}

// One font downloads and the other is deactivated, so neither is synced. Comparing the downloading
// count with the list size alone would give true here.
TEST_F(FontsModelTest, DeactivatedFontsStoredDirectlyDoNotCountAsSynced) {
    family.updateFont(font(u"A", FontStatus::Downloading));
    family.updateFont(font(u"B", FontStatus::Deactivated));
    EXPECT_FALSE(family.syncedOneFont);
}

// A count written from outside the operations (here too low) never goes below zero.
TEST_F(FontsModelTest, DownloadingCountNeverGoesNegative) {
    family.updateFont(font(u"A", FontStatus::Downloading));
    family.updateFont(font(u"B", FontStatus::Downloading));
    // Two downloading fonts are held at this point, so each of the next two steps would take one
    // off and reach -1 without a lower bound.
    family.downloadingCount = 0;
    family.updateFont(font(u"A", FontStatus::Activated));
    EXPECT_EQ(family.downloadingCount, 0);
    family.removeFont(u"B", std::nullopt, true);
    EXPECT_EQ(family.downloadingCount, 0);
    // Status was settled by the activation of A, which saw a count of 0 although B was still held
    // as downloading; the removal of B then left it alone.
    EXPECT_EQ(family.status, FamilySynced);
}

// ---- The family map ------------------------------------------------------------

TEST_F(FontsModelTest, NamesDifferingInCaseAddressOneEntryUnderTheFirstSpelling) {
    FontFamily first;
    first.name = u"Minion Pro";
    first.familyURL = u"u1";
    storeFamily(model(), first);
    FontFamily second;
    second.name = u"MINION pro";
    second.familyURL = u"u2";
    storeFamily(model(), second);
    const FontFamilyMap& map = model().families;
    ASSERT_EQ(map.size(), 1u);
    // Overwriting an entry replaces its value but not its key, so the first spelling remains.
    EXPECT_EQ(map.begin()->first, u"Minion Pro");
    EXPECT_EQ(map.begin()->second.familyURL, u"u2");  // every field is overwritten
    EXPECT_NE(map.find(u"minion PRO"), map.end());
}

TEST_F(FontsModelTest, FamiliesInAnyOrderAndSpellingEachGetOneEntry) {
    // In the map's order, against it, and spellings that differ only in case
    // right after the family last used, before it, and far from it.
    const char16_t* const sequence[] = {u"B", u"C", u"D",  u"c", u"A", u"E", u"b",  u"D",  u"AA", u"e", u"F",
                                        u"a", u"G", u"aa", u"C", u"H", u"g", u"Ab", u"ab", u"H",  u"h"};
    // Ordered by the same case-blind comparison and filled by operator[], so it also keeps the
    // first spelling as its key. The sequence has 21 names for 10 families; C, c and C, for
    // instance, give one entry with 3 fonts.
    std::map<Text, size_t, NoCaseLess> expected;
    int id = 0;
    for (const char16_t* name : sequence) {
        // Each font gets an id of its own. A repeated id would move the font to the later family
        // and upset the counts.
        applyFontToFamily(model(), name, u"url", font(u"f" + intToText(id++), FontStatus::Activated));
        ++expected[name];
    }
    const FontFamilyMap& map = model().families;
    ASSERT_EQ(map.size(), expected.size());
    EXPECT_EQ(familiesWithFonts(model()), expected.size());
    // Both maps are walked in step. The size assertion above keeps this iterator from running past
    // the end.
    auto want = expected.begin();
    for (const auto& [name, family] : map) {
        EXPECT_EQ(name, want->first);  // the first spelling stays the key
        EXPECT_EQ(family.fonts.size(), want->second) << u8(name);
        ++want;
    }
}

TEST_F(FontsModelTest, EachIdIsHeldByTheFamilyItWasLastAppliedTo) {
    // Enough ids for the id index to grow several times, removals among them,
    // and families that differ only in case.
    std::mt19937 random(11);
    // Six spellings, but four families: the folded name is what identifies the holder.
    const Text families[] = {u"Alpha", u"ALPHA", u"Beta", u"Gamma", u"gamma", u"Delta"};
    std::map<Text, Text> holder;  // id -> folded family name
    // Folds ASCII capitals by adding 32, so 'A' (65) becomes 'a' (97). That is enough for the
    // names above.
    const auto folded = [](Text name) {
        for (char16_t& c : name) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        return name;
    };
    for (int step = 0; step < 6000; ++step) {
        const Text id = u"font-" + intToText(static_cast<int32_t>(random() % 2500));
        const Text& family = families[random() % 6];
        // About one step in four is a removal. Its family is drawn independently of the holder, so
        // many removals name the wrong family and still have to reach the font.
        const bool removal = random() % 4 == 0;
        applyFontToFamily(model(), family, u"url", font(id, removal ? FontStatus::Deactivated : FontStatus::Activated));
        if (removal) {
            holder.erase(id);
        } else {
            holder[id] = folded(family);
        }
    }
    size_t held = 0;
    for (const auto& [name, family] : model().families) {
        for (const FontView f : family.fonts) {
            ++held;
            const auto expected = holder.find(Text(f.id));
            // A font without a holder here is one whose removal did not get through.
            ASSERT_NE(expected, holder.end()) << u8(Text(f.id));
            EXPECT_EQ(expected->second, folded(name)) << u8(Text(f.id));
        }
    }
    // The loop above checks the fonts that are present; equal totals show in addition that none
    // was lost on the way.
    EXPECT_EQ(held, holder.size());
}

TEST_F(FontsModelTest, TotalDownloadingCountSumsTheFamilies) {
    EXPECT_EQ(totalDownloadingCount(model()), 0);
    // The ids differ across the families too, since reusing one would move the font and lower the
    // sum. Two in A and one in B give 3.
    applyFontToFamily(model(), u"A", {}, font(u"1", FontStatus::Downloading));
    applyFontToFamily(model(), u"A", {}, font(u"2", FontStatus::Downloading));
    applyFontToFamily(model(), u"B", {}, font(u"3", FontStatus::Downloading));
    EXPECT_EQ(totalDownloadingCount(model()), 3);
    clearFontFamilies(model());
    EXPECT_EQ(totalDownloadingCount(model()), 0);
    EXPECT_TRUE(model().families.empty());
}

// Applying a font under another spelling finds the stored family and leaves its name and address
// as first given, unlike storeFamily, which overwrites them. The returned reference is the stored
// family itself.
TEST_F(FontsModelTest, ApplyingKeepsTheStoredNameAndAddress) {
    applyFontToFamily(model(), u"Sans", u"https://one", font(u"1", FontStatus::Activated));
    FontFamily& family = applyFontToFamily(model(), u"SANS", u"https://two", font(u"2", FontStatus::Activated));
    EXPECT_EQ(family.name, u"Sans");
    EXPECT_EQ(family.familyURL, u"https://one");
    EXPECT_TRUE(family.changed);
    EXPECT_EQ(family.fonts.size(), 2u);
    EXPECT_EQ(model().families.size(), 1u);
}

// A removal for an unknown family still creates the family, without a font and with the empty
// status, so it stays in the map as an entry.
TEST_F(FontsModelTest, ADeactivatedFirstFontLeavesAnEmptyFamily) {
    FontFamily& family = applyFontToFamily(model(), u"Sans", {}, font(u"1", FontStatus::Deactivated));
    EXPECT_EQ(family.status, FamilyEmpty);
    EXPECT_TRUE(family.fonts.empty());
    EXPECT_EQ(model().families.count(u"Sans"), 1u);
}

// Removing the failed font 1 leaves the status at failed while font 2 remains. Taking out font 2
// empties the family and sets the empty status, and storing font 3 evaluates it anew to synced.
// The reference is read across these calls, so the entry must stay where it is.
TEST_F(FontsModelTest, RemovingTheLastFontEmptiesTheFamilyOtherwiseStatusStays) {
    applyFontToFamily(model(), u"Sans", {}, font(u"1", FontStatus::DownloadFailed));
    applyFontToFamily(model(), u"Sans", {}, font(u"2", FontStatus::Activated));
    FontFamily& family = applyFontToFamily(model(), u"Sans", {}, font(u"1", FontStatus::Deactivated));
    EXPECT_EQ(family.status, FamilyFailed);
    applyFontToFamily(model(), u"Sans", {}, font(u"2", FontStatus::Deactivated));
    EXPECT_EQ(family.status, FamilyEmpty);
    applyFontToFamily(model(), u"Sans", {}, font(u"3", FontStatus::Activated));
    EXPECT_EQ(family.status, FamilySynced);
}

// A font id names one font at the agent: a report that files it under
// another family moves it, and a removal reaches the family that holds it.
TEST_F(FontsModelTest, AFontReportedUnderAnotherFamilyMovesThere) {
    applyFontToFamily(model(), u"Old", {}, font(u"1", FontStatus::Downloading));
    applyFontToFamily(model(), u"Old", {}, font(u"2", FontStatus::Activated));
    // Reset by hand, so the check below proves that losing a font marks the old family as changed.
    model().families.at(u"Old").changed = false;
    applyFontToFamily(model(), u"New", {}, font(u"1", FontStatus::Activated));
    const FontFamily& old = model().families.at(u"Old");
    EXPECT_EQ(ids(old.fonts), (std::vector<Text>{u"2"}));
    EXPECT_EQ(old.downloadingCount, 0);
    EXPECT_TRUE(old.changed);
    EXPECT_EQ(ids(model().families.at(u"New").fonts), (std::vector<Text>{u"1"}));
    EXPECT_EQ(totalDownloadingCount(model()), 0);
}

TEST_F(FontsModelTest, ARemovalUnderAnotherFamilyNameReachesTheHolder) {
    applyFontToFamily(model(), u"Sans", {}, font(u"1", FontStatus::Conflict));
    // Carries no family name, yet the font leaves Sans together with its failure record, because
    // the id leads to the holder. The named entry is created as well and stays empty.
    applyFontToFamily(model(), {}, {}, font(u"1", FontStatus::Deactivated));
    const FontFamily& sans = model().families.at(u"Sans");
    EXPECT_TRUE(sans.fonts.empty());
    EXPECT_TRUE(sans.failedFonts.empty());
    EXPECT_EQ(sans.status, FamilyEmpty);
    EXPECT_EQ(model().families.at(u"").status, FamilyEmpty);
    // Reported again later, the font is filed afresh.
    applyFontToFamily(model(), u"Sans", {}, font(u"1", FontStatus::Activated));
    EXPECT_EQ(model().families.at(u"Sans").status, FamilySynced);
}

// An empty id identifies no particular font, so the second report must not be taken for a move of
// the first; otherwise A would lose its font to B.
TEST_F(FontsModelTest, FontsWithoutIdStayInTheirFamilies) {
    applyFontToFamily(model(), u"A", {}, font({}, FontStatus::Activated, u"x"));
    applyFontToFamily(model(), u"B", {}, font({}, FontStatus::Activated, u"y"));
    EXPECT_EQ(model().families.at(u"A").fonts.size(), 1u);
    EXPECT_EQ(model().families.at(u"B").fonts.size(), 1u);
}

TEST_F(FontsModelTest, FamiliesRewrittenFromOutsideDoNotConfuseTheMove) {
    applyFontToFamily(model(), u"Old", {}, font(u"1", FontStatus::Activated));
    FontFamily replacement;
    replacement.name = u"Old";
    storeFamily(model(), replacement);  // font 1 is gone from Old without the parser
    // The earlier report put font 1 in Old, but Old no longer has it. The move must cope with
    // finding nothing there to remove.
    applyFontToFamily(model(), u"New", {}, font(u"1", FontStatus::Activated));
    EXPECT_TRUE(model().families.at(u"Old").fonts.empty());
    // The replacement keeps the status it was stored with; an actual removal of its last font
    // would have made it empty.
    EXPECT_EQ(model().families.at(u"Old").status, FamilyNew);
    // A family stored whole is known as the holder of its fonts.
    FontFamily stored;
    stored.name = u"Third";
    stored.updateFont(font(u"9", FontStatus::Activated));
    storeFamily(model(), stored);
    // Works because storing the family also recorded it as the holder of font 9; without that the
    // font would end up in both families.
    applyFontToFamily(model(), u"New", {}, font(u"9", FontStatus::Activated));
    EXPECT_TRUE(model().families.at(u"Third").fonts.empty());
}

}  // namespace
