// The synced screen's font rows: one "UPDATE_SYNCED_SCREEN" document with every
// family that changed since its last row, and the notification icon that
// tells whether anything is still syncing.
#include "fonts/font_rows.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/log.h"
#include "xml/xml_parser.h"
#include "xml/xml_text_writer.h"

namespace {

constexpr TextView kNumberPlaceholder = u"@#num@#";
constexpr TextView kSyncedOpen = u"<span class=\"fontFamilyItemSynced\">";
constexpr TextView kSyncingOpen = u"<span class=\"fontFamilyItemSyncing\">";
constexpr TextView kSeparator = u", ";
constexpr TextView kClose = u"</span>";

void appendSpan(Text& list, bool syncing, const Text& escapedName, bool separator) {
    list += syncing ? kSyncingOpen : kSyncedOpen;
    list += escapedName;
    if (separator) list += kSeparator;
    list += kClose;
}

struct FamilyLists {
    Text shortList;
    Text longList;
    Text others;
};

// The row's three HTML fragments. The user interface inserts them as markup,
// so every variation name is escaped here; the XML serialisation escapes
// the whole fragment once more on the way out.
FamilyLists buildLists(const FontFamily& family, const Text& othersText) {
    // A font shows the status of the first font of its variation, in the
    // family's own order (not the sorted one).
    std::unordered_map<TextView, bool> syncingByVariation;
    syncingByVariation.reserve(family.fonts.size());
    for (const FontView font : family.fonts) {
        syncingByVariation.try_emplace(font.variationName, font.status == FontStatus::Downloading);
    }

    std::vector<std::pair<int32_t, FontView>> sorted;
    sorted.reserve(family.fonts.size());
    for (const FontView font : family.fonts) sorted.emplace_back(textToInt(font.sortOrder), font);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    FamilyLists lists;
    const size_t n = sorted.size();
    bool fourthSyncing = false;
    bool laterSyncing = false;
    for (size_t k = 0; k < n; ++k) {
        const FontView& font = sorted[k].second;
        const bool syncing = syncingByVariation.at(font.variationName);
        Text name(font.variationName);
        escapeXMLText(name);
        if (k < 4) {
            appendSpan(lists.shortList, syncing, name, k + 1 < n && k < 3);
            if (k == 3) fourthSyncing = syncing;
            continue;
        }
        if (k == 4) {
            const int32_t beyond = n - 4 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n - 4);
            lists.others = replaceAll(othersText, kNumberPlaceholder, intToText(beyond));
            lists.longList = lists.shortList;
            // The short list's last font carries no comma; the long list
            // continues it with a separator of that font's class.
            lists.longList += fourthSyncing ? kSyncingOpen : kSyncedOpen;
            lists.longList += kSeparator;
            lists.longList += kClose;
        }
        appendSpan(lists.longList, syncing, name, k + 1 < n);
        if (syncing) laterSyncing = true;
    }
    if (!lists.others.empty()) {
        Text wrapped(laterSyncing ? kSyncingOpen : kSyncedOpen);
        wrapped += lists.others;
        wrapped += kClose;
        lists.others = std::move(wrapped);
    }
    return lists;
}

const char16_t* rowState(const FontFamily& family) {
    if (family.downloadingCount > 0) return u"downloading";
    if (!family.failedFonts.empty()) {
        for (const auto& [id, status] : family.failedFonts) {
            if (status == FontStatus::Conflict) return u"conflict";
        }
        return u"downloadFailed";
    }
    if (family.status == FamilyEmpty) return u"deactivated";
    return u"activated";
}

}  // namespace

FontRows buildFontRows(FontModel& model, const RowTexts& texts) {
    FontRows rows;
    // Only the changed families are visited: the model keeps their list.
    const std::vector<FontFamilyMap::iterator> changed = takeChangedFamilies(model);
    if (changed.empty()) return rows;
    rows.anyChanged = true;

    // Written as text: the same bytes as the wrapper's document, without building one.
    XMLTextWriter xml;
    xml.open(u"data");
    for (const FontFamilyMap::iterator& entry : changed) {
        FontFamily& family = entry->second;
        family.changed = false;
        panelLog(30, u"Updating Font : %s , Font prevStatus = %d, currStatus = %d", family.name, family.previousStatus,
                 family.status);

        xml.open(u"fontFamily");
        Text name = family.name;
        escapeXMLText(name);
        xml.element(u"fontFamilyName", name);
        xml.element(u"fontFamilyURL", family.familyURL);
        xml.element(u"syncedOneFont", family.syncedOneFont ? u"true" : u"false");

        const FamilyLists lists = buildLists(family, texts.others);
        xml.element(u"fontChildrenShortList", lists.shortList);
        xml.element(u"fontChildrenLongList", lists.longList);
        xml.element(u"fontChildrenOthers", lists.others);
        xml.element(u"state", rowState(family));
        xml.close(u"fontFamily");

        family.previousStatus = family.status;
    }

    if (const int32_t syncing = totalDownloadingCount(model); syncing > 0) {
        const Text& text = syncing == 1 ? texts.syncingOneFont : texts.syncingFonts;
        xml.element(u"syncingFonts", replaceAll(text, kNumberPlaceholder, intToText(syncing)));
        rows.icon.iconType = 0;
    } else {
        xml.element(u"syncingFonts", {});
    }
    xml.close(u"data");
    rows.payload = xml.take();
    return rows;
}
