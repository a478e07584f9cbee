// The font family model: a family's fonts with their id index, the
// operations that keep a family's status, downloading count and failures
// consistent, and the process-wide family map.
#include "fonts/font_family.h"

#include <iterator>
#include <memory>
#include <utility>

#include "base/log.h"

const char16_t* fontStatusText(FontStatus status) {
    switch (status) {
        case FontStatus::Activated: return u"activated";
        case FontStatus::Deactivated: return u"deactivated";
        case FontStatus::Downloading: return u"downloading";
        case FontStatus::DownloadFailed: return u"downloadFailed";
        case FontStatus::Conflict: return u"conflict";
    }
    return u"deactivated";
}

std::optional<FontStatus> fontStatusFromText(TextView text) {
    if (text == u"activated") return FontStatus::Activated;
    if (text == u"deactivated") return FontStatus::Deactivated;
    if (text == u"downloading") return FontStatus::Downloading;
    if (text == u"downloadFailed") return FontStatus::DownloadFailed;
    if (text == u"conflict") return FontStatus::Conflict;
    return std::nullopt;
}

// ---- FontList ----------------------------------------------------------------

FontList::FontList(const FontList& other) : fonts_(other.fonts_), statusCounts_(other.statusCounts_) {
    rebuildIndex();
}

FontList& FontList::operator=(const FontList& other) {
    if (this != &other) {
        FontList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FontList::const_iterator FontList::find(const Text& id) const {
    const auto it = index_.find(id);
    return it == index_.end() ? fonts_.end() : const_iterator(it->second);
}

bool FontList::append(FontEntry font) {
    const auto [slot, inserted] = index_.try_emplace(font.id, fonts_.end());
    if (!inserted) return false;
    const FontStatus status = font.status;
    try {
        fonts_.push_back(std::move(font));
    } catch (...) {
        index_.erase(slot);
        throw;
    }
    slot->second = std::prev(fonts_.end());
    ++statusCounts_[static_cast<size_t>(status)];
    return true;
}

void FontList::erase(const_iterator position) {
    --statusCounts_[static_cast<size_t>(position->status)];
    index_.erase(position->id);
    fonts_.erase(position);
}

void FontList::clear() {
    fonts_.clear();
    index_.clear();
    statusCounts_ = {};
}

void FontList::rebuildIndex() {
    index_.clear();
    index_.reserve(fonts_.size());
    for (auto it = fonts_.begin(); it != fonts_.end(); ++it) index_.try_emplace(it->id, it);
}

// ---- FontFamily --------------------------------------------------------------

std::optional<FontList::const_iterator> FontFamily::findFontIndex(const Text& id) const {
    const auto position = fonts.find(id);
    if (position == fonts.end()) return std::nullopt;
    return position;
}

std::optional<FontList::const_iterator> FontFamily::findDownloadingFont(const Text& id) const {
    const auto position = fonts.find(id);
    if (position == fonts.end() || position->status != FontStatus::Downloading) return std::nullopt;
    return position;
}

void FontFamily::updateDownloadingCount(const FontEntry& font) {
    const bool counted = findDownloadingFont(font.id).has_value();
    if (font.status == FontStatus::Downloading) {
        if (!counted) ++downloadingCount;
    } else if (counted && downloadingCount > 0) {
        // The floor only matters for a count written from outside the operations.
        --downloadingCount;
    }
}

void FontFamily::updateFont(FontEntry font) {
    updateDownloadingCount(font);
    if (const auto position = findFontIndex(font.id)) removeFont(font.id, position, false);
    fonts.append(std::move(font));  // cannot be refused: the id was just removed
    const FontEntry& stored = *std::prev(fonts.end());
    revaluateFontFamilyStatus(stored);
    panelLog(30, u"Updated Font %s from family %s with status %s", stored.fullName, name,
             fontStatusText(stored.status));
}

bool FontFamily::removeFont(const Text& id, std::optional<FontList::const_iterator> position, bool adjustCount) {
    if (!position) {
        position = findFontIndex(id);
        if (!position) return true;
    }
    // Judged by the entry actually erased, so the count follows the list.
    if (adjustCount && (*position)->status == FontStatus::Downloading && downloadingCount > 0) --downloadingCount;
    // `id` may refer into the entry: use it before the entry goes.
    failedFonts.erase(id);
    panelLog(30, u"Removing Font %s from family %s", id, name);
    fonts.erase(*position);
    return true;
}

void FontFamily::revaluateFontFamilyStatus(const FontEntry& font) {
    if (font.status == FontStatus::Conflict) {
        logging::line(50, u"FontsAppBL", u"FONTS_PANEL", u"revaluateFontFamilyStatus",
                      u"The Font conflicts with another already present on User's Machine");
        status = FamilyFailed;
        failedFonts.insert_or_assign(font.id, FontStatus::Conflict);
    } else if (font.status == FontStatus::DownloadFailed) {
        logging::line(50, u"FontsAppBL", u"FONTS_PANEL", u"revaluateFontFamilyStatus",
                      u"The Font syncing failed due to download error");
        status = FamilyFailed;
        failedFonts.insert_or_assign(font.id, FontStatus::DownloadFailed);
    } else {
        status = failedFonts.empty() ? FamilySynced : FamilyFailed;
    }
    if (downloadingCount > 0) status = FamilySyncing;
    const auto active = static_cast<int64_t>(fonts.size()) - fonts.countWithStatus(FontStatus::Deactivated);
    syncedOneFont = downloadingCount != active;
}

// ---- The process-wide model --------------------------------------------------

namespace {

std::unique_ptr<FontModel> gModel;

// Removes the font from the family stored under `key`, if that family holds it.
void detachFont(FontFamilyMap& families, const Text& key, const Text& id) {
    const auto holder = families.find(key);
    if (holder == families.end()) return;
    FontFamily& family = holder->second;
    const auto position = family.fonts.find(id);
    if (position == family.fonts.end()) return;
    family.changed = true;
    family.removeFont(id, position, true);
    if (family.fonts.empty()) family.status = FamilyEmpty;
}

}  // namespace

FontModel& fontModel() {
    if (!gModel) gModel = std::make_unique<FontModel>();
    return *gModel;
}

FontFamilyMap& getFontFamilyMap() {
    return fontModel().families;
}

void storeFamily(FontFamily family) {
    FontModel& m = fontModel();
    auto it = m.families.find(family.name);
    if (it == m.families.end()) it = m.families.emplace(family.name, FontFamily{}).first;
    for (const FontEntry& font : family.fonts) {
        if (!font.id.empty()) m.homes.insert_or_assign(font.id, it->first);
    }
    it->second = std::move(family);
}

void clearFontFamilies() {
    FontModel& m = fontModel();
    m.families.clear();
    m.homes.clear();
}

int32_t totalDownloadingCount() {
    int32_t total = 0;
    for (const auto& [name, family] : getFontFamilyMap()) total += family.downloadingCount;
    return total;
}

void destroyFontFamilyMap() {
    gModel.reset();
}

FontFamily& applyFontToFamily(const Text& familyName, const Text& familyURL, FontEntry font) {
    return applyFontToFamily(fontModel(), familyName, familyURL, std::move(font));
}

FontFamily& applyFontToFamily(FontModel& m, const Text& familyName, const Text& familyURL, FontEntry font) {
    auto it = m.families.find(familyName);
    if (it == m.families.end()) {
        FontFamily fresh;
        fresh.name = familyName;
        fresh.familyURL = familyURL;
        it = m.families.emplace(familyName, std::move(fresh)).first;
    }
    FontFamily& family = it->second;
    const bool removal = font.status == FontStatus::Deactivated;

    // An empty id identifies nothing at the agent; such fonts stay per family.
    if (!font.id.empty()) {
        const auto home = m.homes.find(font.id);
        if (home != m.homes.end()) {
            const bool elsewhere = compareNoCase(home->second, it->first) != 0;
            if (elsewhere) detachFont(m.families, home->second, font.id);
            if (removal) {
                m.homes.erase(home);
            } else if (elsewhere) {
                home->second = it->first;
            }
        } else if (!removal) {
            m.homes.emplace(font.id, it->first);
        }
    }

    family.changed = true;
    if (removal) {
        family.removeFont(font.id, std::nullopt, true);
    } else {
        family.updateFont(std::move(font));
    }
    if (family.fonts.empty()) family.status = FamilyEmpty;
    return family;
}
