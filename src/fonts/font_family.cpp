// SPDX-License-Identifier: MIT
// The font family model: a family's fonts with their id index, the
// operations that keep a family's status, downloading count and failures
// consistent, and the model of families the manager owns.
#include "fonts/font_family.h"

#include <algorithm>
#include <climits>
#include <cstring>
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

namespace {

// Lists up to this long are searched; longer ones keep an index.
constexpr size_t kSearchedLength = 16;
constexpr uint32_t kErased = UINT32_MAX;
// The block of one font: the five lengths (two units each), then the five
// texts, each followed by U+0000.
constexpr size_t kHeaderUnits = 10;

[[nodiscard]] std::unique_ptr<char16_t[]> makeBlock(const TextView (&texts)[5]) {
    size_t units = kHeaderUnits;
    for (const TextView text : texts) units += text.size() + 1;
    auto block = std::make_unique_for_overwrite<char16_t[]>(units);
    uint32_t lengths[5];
    for (int i = 0; i < 5; ++i) lengths[i] = static_cast<uint32_t>(texts[i].size());
    std::memcpy(block.get(), lengths, sizeof lengths);
    char16_t* out = block.get() + kHeaderUnits;
    for (const TextView text : texts) {
        out = std::copy(text.begin(), text.end(), out);
        *out++ = u'\0';
    }
    return block;
}

[[nodiscard]] std::unique_ptr<char16_t[]> copyBlock(const char16_t* block) {
    uint32_t lengths[5];
    std::memcpy(lengths, block, sizeof lengths);
    size_t units = kHeaderUnits;
    for (const uint32_t length : lengths) units += length + 1;
    auto copy = std::make_unique_for_overwrite<char16_t[]>(units);
    std::copy(block, block + units, copy.get());
    return copy;
}

}  // namespace

FontEntry FontView::entry() const {
    FontEntry font;
    font.id = Text(id);
    font.fullName = Text(fullName);
    font.status = status;
    font.conflictingFontName = Text(conflictingFontName);
    font.variationName = Text(variationName);
    font.sortOrder = Text(sortOrder);
    return font;
}

FontList::FontList(const FontList& other) : statusCounts_(other.statusCounts_) {
    slots_.reserve(other.live_);
    for (const Slot& slot : other.slots_) {
        if (slot.texts) slots_.push_back({copyBlock(slot.texts.get()), slot.hash, slot.status});
    }
    live_ = slots_.size();
    rebuildIndex();
}

FontList& FontList::operator=(const FontList& other) {
    if (this != &other) {
        FontList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FontView FontList::view(size_t index) const {
    const Slot& slot = slots_[index];
    const char16_t* block = slot.texts.get();
    uint32_t lengths[5];
    std::memcpy(lengths, block, sizeof lengths);
    const char16_t* text = block + kHeaderUnits;
    TextView views[5];
    for (int i = 0; i < 5; ++i) {
        views[i] = TextView(text, lengths[i]);
        text += lengths[i] + 1;
    }
    return {views[0], views[1], slot.status, views[2], views[3], views[4]};
}

size_t FontList::nextLive(size_t index) const {
    while (index < slots_.size() && !slots_[index].texts) ++index;
    return index;
}

// The slot holding this id, or slots_.size().
size_t FontList::findSlot(TextView id, uint32_t hash) const {
    const auto holds = [&](size_t i) {
        const Slot& slot = slots_[i];
        if (!slot.texts || slot.hash != hash) return false;
        uint32_t length;
        std::memcpy(&length, slot.texts.get(), sizeof length);
        return sameText(TextView(slot.texts.get() + kHeaderUnits, length), id);
    };
    if (index_.empty()) {
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (holds(i)) return i;
        }
        return slots_.size();
    }
    const size_t mask = index_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint32_t entry = index_[at];
        if (entry == 0) return slots_.size();
        if (entry != kErased && holds(entry - 1)) return entry - 1;
    }
}

FontList::const_iterator FontList::find(TextView id) const {
    return {this, findSlot(id, hashText(id))};
}

void FontList::indexSlot(size_t index) {
    const size_t mask = index_.size() - 1;
    size_t at = slots_[index].hash & mask;
    while (index_[at] != 0 && index_[at] != kErased) at = (at + 1) & mask;
    if (index_[at] == 0) ++indexUsed_;
    index_[at] = static_cast<uint32_t>(index + 1);
}

void FontList::rebuildIndex() {
    index_.clear();
    indexUsed_ = 0;
    if (live_ <= kSearchedLength) return;
    size_t capacity = 32;
    while (capacity < live_ * 2) capacity *= 2;
    index_.assign(capacity, 0);
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].texts) indexSlot(i);
    }
}

bool FontList::append(const FontEntry& font) {
    if (findSlot(font.id, hashText(font.id)) != slots_.size()) return false;
    appendNew(font);
    return true;
}

void FontList::appendNew(const FontEntry& font) {
    const uint32_t hash = hashText(font.id);
    const TextView texts[5] = {font.id, font.fullName, font.conflictingFontName, font.variationName, font.sortOrder};
    // A family mostly holds several fonts: the first growth steps are skipped.
    if (slots_.empty()) slots_.reserve(4);
    slots_.push_back({makeBlock(texts), hash, font.status});
    ++live_;
    ++statusCounts_[static_cast<size_t>(font.status)];
    // The index grows before it is half full, counting removed entries.
    if (live_ > kSearchedLength && (indexUsed_ + 1) * 2 > index_.size()) {
        rebuildIndex();
    } else if (!index_.empty()) {
        indexSlot(slots_.size() - 1);
    }
}

void FontList::erase(const_iterator position) {
    const size_t index = position.index_;
    Slot& slot = slots_[index];
    --statusCounts_[static_cast<size_t>(slot.status)];
    if (!index_.empty()) {
        const size_t mask = index_.size() - 1;
        for (size_t at = slot.hash & mask; index_[at] != 0; at = (at + 1) & mask) {
            if (index_[at] == index + 1) {
                index_[at] = kErased;
                break;
            }
        }
    }
    slot.texts.reset();
    --live_;
    // Erased slots are dropped once they outnumber the fonts, so that
    // walking the list stays proportional to its length.
    if (slots_.size() - live_ > kSearchedLength && slots_.size() - live_ > live_) compact();
}

void FontList::compact() {
    std::erase_if(slots_, [](const Slot& slot) { return !slot.texts; });
    rebuildIndex();
}

void FontList::clear() {
    slots_.clear();
    live_ = 0;
    index_.clear();
    indexUsed_ = 0;
    statusCounts_ = {};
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

void FontFamily::updateDownloadingCount(const FontEntry& font, bool counted) {
    if (font.status == FontStatus::Downloading) {
        if (!counted) ++downloadingCount;
    } else if (counted && downloadingCount > 0) {
        // The floor only matters for a count written from outside the operations.
        --downloadingCount;
    }
}

void FontFamily::updateFont(const FontEntry& font) {
    // One lookup serves the count, the removal and the append.
    const auto position = fonts.find(font.id);
    const bool held = position != fonts.end();
    updateDownloadingCount(font, held && position->status == FontStatus::Downloading);
    if (held) removeFont(font.id, position, false);
    fonts.appendNew(font);  // the id was just removed
    revaluateFontFamilyStatus(font);
    panelLog(LogLevel::Progress, u"Updated Font %s from family %s with status %s", font.fullName, name,
             fontStatusText(font.status));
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
    panelLog(LogLevel::Progress, u"Removing Font %s from family %s", id, name);
    fonts.erase(*position);
    return true;
}

void FontFamily::revaluateFontFamilyStatus(const FontEntry& font) {
    if (font.status == FontStatus::Conflict) {
        logging::line(LogLevel::FontFailure, u"FontsAppBL", u"FONTS_PANEL", u"revaluateFontFamilyStatus",
                      u"The Font conflicts with another already present on User's Machine");
        status = FamilyFailed;
        failedFonts.insert_or_assign(font.id, FontStatus::Conflict);
    } else if (font.status == FontStatus::DownloadFailed) {
        logging::line(LogLevel::FontFailure, u"FontsAppBL", u"FONTS_PANEL", u"revaluateFontFamilyStatus",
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

// ---- FontHomes ---------------------------------------------------------------

FontHomes::Slot* FontHomes::probe(TextView id, uint32_t hash) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.position == 0) return &slot;
        if (slot.hash != hash) continue;
        const Entry& entry = entries_[slot.position - 1];
        if (entry.data && sameText(TextView(entry.data, entry.size), id)) return &slot;
    }
}

void FontHomes::prefetch(TextView id) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hashText(id) & (slots_.size() - 1)]);
}

FontHomes::Entry* FontHomes::find(TextView id) {
    if (slots_.empty()) return nullptr;
    const Slot* slot = probe(id, hashText(id));
    return slot->position ? &entries_[slot->position - 1] : nullptr;
}

std::pair<FontHomes::Entry*, bool> FontHomes::tryEmplace(TextView id, FontFamilyMap::iterator family) {
    // Removed entries keep their places until the next rebuild; counting
    // them, the table stays at most half full.
    if ((entries_.size() + 1) * 2 > slots_.size()) rebuild((live_ + 1) * 4);
    const uint32_t hash = hashText(id);
    Slot* slot = probe(id, hash);
    if (slot->position) return {&entries_[slot->position - 1], false};
    entries_.push_back({id.data(), static_cast<uint32_t>(id.size()), hash, family});
    *slot = {hash, static_cast<uint32_t>(entries_.size())};
    ++live_;
    return {&entries_.back(), true};
}

void FontHomes::erase(Entry* entry) {
    entry->data = nullptr;
    --live_;
}

void FontHomes::clear() {
    slots_.clear();
    entries_.clear();
    live_ = 0;
}

// Drops the removed entries and places the others in a table of at least
// `capacity` places.
void FontHomes::rebuild(size_t capacity) {
    std::erase_if(entries_, [](const Entry& entry) { return !entry.data; });
    size_t size = 16;
    while (size < capacity) size *= 2;
    slots_.assign(size, Slot{});
    const size_t mask = size - 1;
    // The places are scattered over a table larger than the caches: each is
    // asked for a few entries ahead.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i + kAhead < entries_.size()) __builtin_prefetch(&slots_[entries_[i + kAhead].hash & mask], 1);
        size_t at = entries_[i].hash & mask;
        while (slots_[at].position) at = (at + 1) & mask;
        slots_[at] = {entries_[i].hash, static_cast<uint32_t>(i + 1)};
    }
}

// ---- The model ------------------------------------------------------------------

namespace {

// Removes the font from the family, if that family holds it.
void detachFont(FontModel& m, FontFamilyMap::iterator holder, const Text& id) {
    FontFamily& family = holder->second;
    const auto position = family.fonts.find(id);
    if (position == family.fonts.end()) return;
    m.count(family, -1);
    if (!family.changed) m.changed.push_back(holder);
    family.changed = true;
    family.removeFont(id, position, true);
    if (family.fonts.empty()) family.status = FamilyEmpty;
    m.count(family, +1);
}

// The family holding this font from now on; the key views its copy of the id.
void recordHome(FontModel& m, FontFamilyMap::iterator family, TextView id) {
    const auto [home, inserted] = m.homes.tryEmplace(id, family);
    if (!inserted) {
        home->data = id.data();
        home->family = family;
    }
}

}  // namespace

void storeFamily(FontModel& m, FontFamily family) {
    auto it = m.families.find(family.name);
    if (it == m.families.end()) {
        it = m.families.emplace(family.name, FontFamily{}).first;
    } else {
        m.count(it->second, -1);
    }
    // The ids of the fonts about to go must not be viewed any more.
    for (const FontView font : it->second.fonts) {
        FontHomes::Entry* const home = m.homes.find(font.id);
        if (home && home->family == it) m.homes.erase(home);
    }
    it->second = std::move(family);
    for (const FontView font : it->second.fonts) {
        if (!font.id.empty()) recordHome(m, it, font.id);
    }
    m.count(it->second, +1);
    if (it->second.changed) m.changed.push_back(it);
}

void clearFontFamilies(FontModel& m) {
    ++m.clears;
    m.hasLastFamily = false;
    m.families.clear();
    m.homes.clear();
    m.changed.clear();
    m.downloading = 0;
    m.withFonts = 0;
}

void FontModel::count(const FontFamily& family, int sign) {
    downloading += sign * static_cast<int64_t>(family.downloadingCount);
    if (family.status != FamilyEmpty) withFonts += static_cast<size_t>(sign);
}

int32_t totalDownloadingCount(const FontModel& model) {
    const int64_t total = model.downloading;
    return total > INT32_MAX ? INT32_MAX : total < INT32_MIN ? INT32_MIN : static_cast<int32_t>(total);
}

size_t familiesWithFonts(const FontModel& model) {
    return model.withFonts;
}

void markFamilyChanged(FontModel& m, FontFamily& family) {
    family.changed = true;
    const auto it = m.families.find(family.name);
    if (it != m.families.end() && &it->second == &family) m.changed.push_back(it);
}

std::vector<FontFamilyMap::iterator> takeChangedFamilies(FontModel& m) {
    std::vector<FontFamilyMap::iterator> changed;
    changed.swap(m.changed);
    std::erase_if(changed, [](const FontFamilyMap::iterator& it) { return !it->second.changed; });
    const NoCaseLess less;
    const auto inMapOrder = [&less](const FontFamilyMap::iterator& a, const FontFamilyMap::iterator& b) {
        return less(a->first, b->first);
    };
    // Families are often applied in the map's own order.
    if (!std::is_sorted(changed.begin(), changed.end(), inMapOrder)) {
        std::sort(changed.begin(), changed.end(), inMapOrder);
    }
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
}

FontFamily& applyFontToFamily(FontModel& m, const Text& familyName, const Text& familyURL, const FontEntry& font) {
    // The fonts of a message mostly come family by family: the family just
    // used is tried first, by its exact key.
    auto it = m.lastFamily;
    if (!m.hasLastFamily || !sameText(it->first, familyName)) {
        // One search finds the family or where a new one goes. Families
        // often come in the map's own order: the place after the last one
        // is tried first, which spares the search.
        const auto less = m.families.key_comp();
        const auto after = m.hasLastFamily ? std::next(m.lastFamily) : m.families.end();
        if (m.hasLastFamily && less(m.lastFamily->first, familyName) &&
            (after == m.families.end() || !less(after->first, familyName))) {
            it = after;
        } else {
            it = m.families.lower_bound(familyName);
        }
        if (it == m.families.end() || less(familyName, it->first)) {
            FontFamily fresh;
            fresh.name = familyName;
            fresh.familyURL = familyURL;
            it = m.families.emplace_hint(it, familyName, std::move(fresh));
            m.count(it->second, +1);
        }
    }
    FontFamily& family = it->second;
    const bool removal = font.status == FontStatus::Deactivated;

    // An empty id identifies nothing at the agent; such fonts stay per family.
    // An entry views its family's copy of the id; while the fonts change it
    // views the caller's, and afterwards the stored one.
    const Text& id = font.id;
    FontHomes::Entry* kept = nullptr;
    if (!id.empty()) {
        FontHomes::Entry* const home = m.homes.tryEmplace(id, it).first;
        home->data = id.data();
        if (home->family != it) {
            const FontFamilyMap::iterator holder = home->family;
            home->family = it;
            detachFont(m, holder, id);
        }
        if (removal) {
            m.homes.erase(home);
        } else {
            kept = home;
        }
    }

    m.count(family, -1);
    if (!family.changed) m.changed.push_back(it);
    family.changed = true;
    try {
        if (removal) {
            family.removeFont(font.id, std::nullopt, true);
        } else {
            family.updateFont(font);
        }
    } catch (...) {
        // No entry may outlive its view of the caller's id.
        if (kept) m.homes.erase(kept);
        throw;
    }
    if (family.fonts.empty()) family.status = FamilyEmpty;
    m.count(family, +1);
    m.lastFamily = it;
    m.hasLastFamily = true;
    // A stored font was appended last.
    if (kept) kept->data = family.fonts.back().id.data();
    return family;
}
