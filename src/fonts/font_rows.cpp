// SPDX-License-Identifier: MIT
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
// The fragments' fixed markup as the document's text holds it: escaped once
// here rather than character by character in every row.
constexpr TextView kSyncedOpen = u"&lt;span class=\"fontFamilyItemSynced\"&gt;";
constexpr TextView kSyncingOpen = u"&lt;span class=\"fontFamilyItemSyncing\"&gt;";
constexpr TextView kClose = u"&lt;/span&gt;";
constexpr TextView kSeparatorClose = u", &lt;/span&gt;";

[[nodiscard]] bool needsEscape(TextView name) {
    for (const char16_t c : name) {
        if (c <= u'>' && (c == u'&' || c == u'"' || c == u'\'' || c == u'<' || c == u'>')) return true;
    }
    return false;
}

// Writes a row's three HTML fragments, reusing its buffers from family to
// family. The user interface inserts them as markup, so every variation name
// is escaped as HTML; the document's text escapes the whole fragment once
// more, which the writer does as it appends each piece.
class ListWriter {
public:
    ListWriter(XMLTextWriter& xml, const Text& othersText) : xml_(xml), othersText_(othersText) {}

    void write(const FontFamily& family) {
        fonts_.clear();
        for (const FontView font : family.fonts) fonts_.push_back(font);
        const size_t n = fonts_.size();

        // A font shows the status of the first font of its variation, in the
        // family's own order (not the sorted one).
        syncing_.assign(n, false);
        if (n <= kScanned) {
            // Names are told apart by a hash first: most differ.
            hashes_.clear();
            for (const FontView& font : fonts_) hashes_.push_back(hashText(font.variationName));
            for (size_t i = 0; i < n; ++i) {
                size_t first = 0;
                while (hashes_[first] != hashes_[i] ||
                       !sameText(fonts_[first].variationName, fonts_[i].variationName)) {
                    ++first;
                }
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
        bool ordered = true;
        for (size_t i = 0; i < n; ++i) {
            order_.emplace_back(textToInt(fonts_[i].sortOrder), i);
            if (i > 0 && order_[i].first < order_[i - 1].first) ordered = false;
        }
        if (!ordered) {
            std::stable_sort(order_.begin(), order_.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }

        // The short list: the first four fonts, the last without a comma.
        xml_.open(u"fontChildrenShortList");
        writeFirstFour(n);
        xml_.close(u"fontChildrenShortList");

        // The long list continues the short one with a separator of its
        // fourth font's class, then every later font.
        xml_.open(u"fontChildrenLongList");
        bool laterSyncing = false;
        if (n > 4) {
            writeFirstFour(n);
            xml_.escapedPiece(syncing_[order_[3].second] ? kSyncingOpen : kSyncedOpen);
            xml_.escapedPiece(kSeparatorClose);
            for (size_t k = 4; k < n; ++k) {
                const size_t i = order_[k].second;
                writeSpan(syncing_[i], fonts_[i].variationName, k + 1 < n);
                if (syncing_[i]) laterSyncing = true;
            }
        }
        xml_.close(u"fontChildrenLongList");

        xml_.open(u"fontChildrenOthers");
        if (n > 4) {
            const int32_t beyond = n - 4 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n - 4);
            const Text others = replaceAll(othersText_, kNumberPlaceholder, intToText(beyond));
            if (!others.empty()) {
                xml_.escapedPiece(laterSyncing ? kSyncingOpen : kSyncedOpen);
                xml_.textPiece(others);
                xml_.escapedPiece(kClose);
            }
        }
        xml_.close(u"fontChildrenOthers");
    }

private:
    // Families up to this size find a variation's first font by scanning.
    static constexpr size_t kScanned = 32;

    void writeFirstFour(size_t n) {
        for (size_t k = 0; k < n && k < 4; ++k) {
            const size_t i = order_[k].second;
            writeSpan(syncing_[i], fonts_[i].variationName, k + 1 < n && k < 3);
        }
    }

    void writeSpan(bool syncing, TextView name, bool separator) {
        xml_.escapedPiece(syncing ? kSyncingOpen : kSyncedOpen);
        if (needsEscape(name)) {
            name_.clear();
            appendEscapedXMLText(name, name_);
            xml_.textPiece(name_);
        } else {
            xml_.textPiece(name);
        }
        xml_.escapedPiece(separator ? kSeparatorClose : kClose);
    }

    XMLTextWriter& xml_;
    const Text& othersText_;
    Text name_;
    std::vector<FontView> fonts_;
    std::vector<uint32_t> hashes_;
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

FontRows buildFontRows(FontModel& model, const RowTexts& texts, const RowsPause& pause) {
    FontRows rows;
    // Only the changed families are visited: the model keeps their list.
    const std::vector<FontFamilyMap::iterator> changed = takeChangedFamilies(model);
    const uint64_t clears = model.clears;
    if (changed.empty()) return rows;
    rows.anyChanged = true;

    // Written as text: the same bytes as the wrapper's document, without building one.
    XMLTextWriter xml;
    // About what a row takes, so that a large document grows once or not at
    // all: its fixed elements, and each font once or twice in the lists.
    size_t estimate = 64;
    for (const FontFamilyMap::iterator& entry : changed) estimate += 256 + 80 * entry->second.fonts.size();
    xml.reserve(estimate);
    ListWriter lists(xml, texts.others);
    Text name;
    xml.open(u"data");
    for (size_t k = 0; k < changed.size(); ++k) {
        if (pause && k > 0) {
            const bool goOn = pause();
            // The families are gone with their iterators.
            if (model.clears != clears) return {};
            if (!goOn) {
                for (const FontFamilyMap::iterator& entry : changed) {
                    entry->second.changed = true;
                    model.changed.push_back(entry);
                }
                return {};
            }
        }
        const FontFamilyMap::iterator& entry = changed[k];
        FontFamily& family = entry->second;
        family.changed = false;
        panelLog(LogLevel::Progress, u"Updating Font : %s , Font prevStatus = %d, currStatus = %d", family.name,
                 family.previousStatus, family.status);

        xml.open(u"fontFamily");
        name.clear();
        appendEscapedXMLText(family.name, name);
        xml.element(u"fontFamilyName", name);
        xml.element(u"fontFamilyURL", family.familyURL);
        xml.element(u"syncedOneFont", family.syncedOneFont ? u"true" : u"false");

        lists.write(family);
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
