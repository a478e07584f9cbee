// Font family model (being built).
#include "fonts/font_family.h"

#include <memory>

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

FontList::FontList(const FontList& other) : fonts_(other.fonts_) { rebuildIndex(); }
FontList& FontList::operator=(const FontList& other) {
    if (this != &other) {
        fonts_ = other.fonts_;
        rebuildIndex();
    }
    return *this;
}
FontList::const_iterator FontList::find(const Text& id) const {
    const auto it = index_.find(id);
    return it == index_.end() ? fonts_.end() : const_iterator(it->second);
}
void FontList::append(FontEntry font) {
    fonts_.push_back(std::move(font));
    index_.try_emplace(fonts_.back().id, std::prev(fonts_.end()));
}
void FontList::erase(const_iterator position) {
    const Text id = position->id;
    fonts_.erase(position);
    rebuildIndex();
}
void FontList::clear() {
    fonts_.clear();
    index_.clear();
}
void FontList::rebuildIndex() {
    index_.clear();
    for (auto it = fonts_.begin(); it != fonts_.end(); ++it) index_.try_emplace(it->id, it);
}

std::optional<FontList::const_iterator> FontFamily::findFontIndex(const Text&) const { return std::nullopt; }
std::optional<FontList::const_iterator> FontFamily::findDownloadingFont(const Text&) const { return std::nullopt; }
void FontFamily::updateDownloadingCount(const FontEntry&) {}
void FontFamily::updateFont(FontEntry) {}
bool FontFamily::removeFont(const Text&, std::optional<FontList::const_iterator>, bool) { return true; }
void FontFamily::revaluateFontFamilyStatus(const FontEntry&) {}

namespace {
std::unique_ptr<FontFamilyMap> gFamilies;
}
FontFamilyMap& getFontFamilyMap() {
    if (!gFamilies) gFamilies = std::make_unique<FontFamilyMap>();
    return *gFamilies;
}
void storeFamily(FontFamily family) {
    auto& map = getFontFamilyMap();
    auto it = map.find(family.name);
    if (it == map.end()) it = map.emplace(family.name, FontFamily{}).first;
    it->second = std::move(family);
}
void clearFontFamilies() { getFontFamilyMap().clear(); }
int32_t totalDownloadingCount() {
    int32_t total = 0;
    for (const auto& [name, family] : getFontFamilyMap()) total += family.downloadingCount;
    return total;
}
void destroyFontFamilyMap() { gFamilies.reset(); }
