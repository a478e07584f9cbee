// The model of the user's synced fonts: fonts, families and the process-wide
// family map, with the bookkeeping that keeps each family's derived fields
// (status, downloading count, failures) consistent.
// Every reader and writer holds the manager's MessengerLock.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <unordered_map>

#include "plugin/text.h"

enum class FontStatus : int32_t { Activated, Deactivated, Downloading, DownloadFailed, Conflict };

// The wire text: "activated", "deactivated", "downloading", "downloadFailed", "conflict".
[[nodiscard]] const char16_t* fontStatusText(FontStatus status);
// Exact, case-sensitive; nullopt for any other text.
[[nodiscard]] std::optional<FontStatus> fontStatusFromText(TextView text);

struct FontEntry {
    Text id;
    Text fullName;
    FontStatus status = FontStatus::Deactivated;
    Text conflictingFontName;
    Text variationName;
    Text sortOrder;
};

enum FamilyStatus : int32_t {
    FamilySyncing = 1,
    FamilySynced = 2,
    FamilyFailed = 3,
    FamilyEmpty = 5,
    FamilyNew = 6,
};

// A family's fonts in insertion order (an updated font moves to the end),
// with constant-time lookup by id so that large families stay linear to apply.
class FontList {
public:
    using const_iterator = std::list<FontEntry>::const_iterator;

    FontList() = default;
    FontList(const FontList& other);
    FontList& operator=(const FontList& other);
    FontList(FontList&&) noexcept = default;
    FontList& operator=(FontList&&) noexcept = default;

    [[nodiscard]] const_iterator begin() const { return fonts_.begin(); }
    [[nodiscard]] const_iterator end() const { return fonts_.end(); }
    [[nodiscard]] size_t size() const { return fonts_.size(); }
    [[nodiscard]] bool empty() const { return fonts_.empty(); }

    // First font with this id, or end().
    [[nodiscard]] const_iterator find(const Text& id) const;
    void append(FontEntry font);
    void erase(const_iterator position);
    void clear();

private:
    void rebuildIndex();

    std::list<FontEntry> fonts_;
    std::unordered_map<Text, std::list<FontEntry>::iterator> index_;  // first occurrence of each id
};

struct FontFamily {
    Text name;
    Text familyURL;
    FontList fonts;
    std::map<Text, FontStatus> failedFonts;  // id -> conflict / downloadFailed
    bool changed = false;
    int32_t previousStatus = FamilyNew;
    int32_t status = FamilyNew;
    int32_t downloadingCount = 0;
    bool syncedOneFont = false;

    // (found, position) of the first font with this id.
    [[nodiscard]] std::optional<FontList::const_iterator> findFontIndex(const Text& id) const;
    // (found, position) of the first font with this id that is downloading.
    [[nodiscard]] std::optional<FontList::const_iterator> findDownloadingFont(const Text& id) const;
    void updateDownloadingCount(const FontEntry& font);
    // Replace or append the font, then revaluate.
    void updateFont(FontEntry font);
    // position nullopt means search by id. Always true.
    bool removeFont(const Text& id, std::optional<FontList::const_iterator> position, bool adjustCount);
    void revaluateFontFamilyStatus(const FontEntry& font);
};

// Ordered by name, case-insensitively; the first stored spelling stays the key.
using FontFamilyMap = std::map<Text, FontFamily, NoCaseLess>;

// Created empty on first use.
FontFamilyMap& getFontFamilyMap();
// Inserts under family.name when no key matches case-insensitively, then
// overwrites every field of the stored family.
void storeFamily(FontFamily family);
void clearFontFamilies();
[[nodiscard]] int32_t totalDownloadingCount();
// Erases and frees the map (manager destruction); a later getFontFamilyMap makes a new one.
void destroyFontFamilyMap();
