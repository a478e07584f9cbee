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
    for (const FontEntry& font : family.fonts) {
        syncingByVariation.try_emplace(font.variationName, font.status == FontStatus::Downloading);
    }

    std::vector<std::pair<int32_t, const FontEntry*>> sorted;
    sorted.reserve(family.fonts.size());
    for (const FontEntry& font : family.fonts) sorted.emplace_back(textToInt(font.sortOrder), &font);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    FamilyLists lists;
    const size_t n = sorted.size();
    bool fourthSyncing = false;
    bool laterSyncing = false;
    for (size_t k = 0; k < n; ++k) {
        const FontEntry& font = *sorted[k].second;
        const bool syncing = syncingByVariation.at(font.variationName);
        Text name = font.variationName;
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

FontRows buildFontRows(FontFamilyMap& families, const RowTexts& texts) {
    FontRows rows;
    XMLParser xml;
    XMLNodeHandle root;
    // The wrapper logs its own failures; whatever document results is sent.
    if (xml.initWithXMLString(u"<data></data>")) xml.getRootNode(root);

    int64_t total = 0;  // the whole model's downloading fonts, gathered in the same pass
    for (auto& [key, family] : families) {
        total += family.downloadingCount;
        if (!family.changed) continue;
        family.changed = false;
        rows.anyChanged = true;
        panelLog(30, u"Updating Font : %s , Font prevStatus = %d, currStatus = %d", family.name, family.previousStatus,
                 family.status);

        XMLNodeHandle row;
        xml.addChildToNode(u"fontFamily", {}, root, row);
        Text name = family.name;
        escapeXMLText(name);
        xml.addChildToNode(u"fontFamilyName", name, row);
        xml.addChildToNode(u"fontFamilyURL", family.familyURL, row);
        xml.addChildToNode(u"syncedOneFont", family.syncedOneFont ? u"true" : u"false", row);

        const FamilyLists lists = buildLists(family, texts.others);
        xml.addChildToNode(u"fontChildrenShortList", lists.shortList, row);
        xml.addChildToNode(u"fontChildrenLongList", lists.longList, row);
        xml.addChildToNode(u"fontChildrenOthers", lists.others, row);
        xml.addChildToNode(u"state", rowState(family), row);

        family.previousStatus = family.status;
    }
    if (!rows.anyChanged) return rows;

    if (total > 0) {
        const int32_t syncing = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
        const Text& text = syncing == 1 ? texts.syncingOneFont : texts.syncingFonts;
        xml.addChildToNode(u"syncingFonts", replaceAll(text, kNumberPlaceholder, intToText(syncing)), root);
        rows.icon.iconType = 0;
    } else {
        xml.addChildToNode(u"syncingFonts", {}, root);
    }
    xml.getXMLString(rows.payload);
    return rows;
}
