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

struct FamilyLists {
    Text shortList;
    Text longList;
    Text others;
};

// escapeXMLText's references, appended without a copy of the name.
void appendEscapedName(Text& out, TextView name) {
    for (const char16_t c : name) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'"': out += u"&quot;"; break;
            case u'\'': out += u"&apos;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            default: out.push_back(c); break;
        }
    }
}

void appendSpan(Text& list, bool syncing, TextView name, bool separator) {
    list += syncing ? kSyncingOpen : kSyncedOpen;
    appendEscapedName(list, name);
    if (separator) list += kSeparator;
    list += kClose;
}

// Builds the rows' HTML fragments, reusing its buffers from family to family.
class ListBuilder {
public:
    // The row's three HTML fragments. The user interface inserts them as
    // markup, so every variation name is escaped here; the XML serialisation
    // escapes the whole fragment once more on the way out.
    const FamilyLists& build(const FontFamily& family, const Text& othersText) {
        lists_.shortList.clear();
        lists_.longList.clear();
        lists_.others.clear();
        fonts_.clear();
        for (const FontView font : family.fonts) fonts_.push_back(font);
        const size_t n = fonts_.size();

        // A font shows the status of the first font of its variation, in the
        // family's own order (not the sorted one).
        syncing_.assign(n, false);
        if (n <= kScanned) {
            for (size_t i = 0; i < n; ++i) {
                size_t first = 0;
                while (fonts_[first].variationName != fonts_[i].variationName) ++first;
                syncing_[i] = fonts_[first].status == FontStatus::Downloading;
            }
        } else {
            std::unordered_map<TextView, bool> byVariation;
            byVariation.reserve(n);
            for (const FontView& font : fonts_) {
                byVariation.try_emplace(font.variationName, font.status == FontStatus::Downloading);
            }
            for (size_t i = 0; i < n; ++i) syncing_[i] = byVariation.at(fonts_[i].variationName);
        }

        order_.clear();
        for (size_t i = 0; i < n; ++i) order_.emplace_back(textToInt(fonts_[i].sortOrder), i);
        std::stable_sort(order_.begin(), order_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        bool fourthSyncing = false;
        bool laterSyncing = false;
        for (size_t k = 0; k < n; ++k) {
            const size_t i = order_[k].second;
            const TextView name = fonts_[i].variationName;
            const bool syncing = syncing_[i];
            if (k < 4) {
                appendSpan(lists_.shortList, syncing, name, k + 1 < n && k < 3);
                if (k == 3) fourthSyncing = syncing;
                continue;
            }
            if (k == 4) {
                const int32_t beyond = n - 4 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n - 4);
                lists_.longList = lists_.shortList;
                // The short list's last font carries no comma; the long list
                // continues it with a separator of that font's class.
                lists_.longList += fourthSyncing ? kSyncingOpen : kSyncedOpen;
                lists_.longList += kSeparator;
                lists_.longList += kClose;
                others_ = replaceAll(othersText, kNumberPlaceholder, intToText(beyond));
            }
            appendSpan(lists_.longList, syncing, name, k + 1 < n);
            if (syncing) laterSyncing = true;
        }
        if (n > 4 && !others_.empty()) {
            lists_.others += laterSyncing ? kSyncingOpen : kSyncedOpen;
            lists_.others += others_;
            lists_.others += kClose;
        }
        return lists_;
    }

private:
    // Families up to this size find a variation's first font by scanning.
    static constexpr size_t kScanned = 32;

    FamilyLists lists_;
    Text others_;
    std::vector<FontView> fonts_;
    std::vector<bool> syncing_;
    std::vector<std::pair<int32_t, size_t>> order_;
};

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
    ListBuilder listBuilder;
    Text name;
    xml.open(u"data");
    for (const FontFamilyMap::iterator& entry : changed) {
        FontFamily& family = entry->second;
        family.changed = false;
        panelLog(30, u"Updating Font : %s , Font prevStatus = %d, currStatus = %d", family.name, family.previousStatus,
                 family.status);

        xml.open(u"fontFamily");
        name.clear();
        appendEscapedName(name, family.name);
        xml.element(u"fontFamilyName", name);
        xml.element(u"fontFamilyURL", family.familyURL);
        xml.element(u"syncedOneFont", family.syncedOneFont ? u"true" : u"false");

        const FamilyLists& lists = listBuilder.build(family, texts.others);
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
