// The model of the user's synced fonts: fonts, families and the process-wide
// family map, with the bookkeeping that keeps each family's derived fields
// (status, downloading count, failures) consistent.
// Every reader and writer of the process-wide model holds a MessengerLock.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <unordered_map>

#include "base/named_lock.h"
#include "base/text.h"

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

// A family's fonts in insertion order (an updated font moves to the end).
// Ids are unique within the list: that is what keeps a family's counts exact,
// so append refuses a second font with a held id. Lookup, append and erase
// are constant time, which keeps a family of thousands of fonts linear to apply.
class FontList {
public:
    using const_iterator = std::list<FontEntry>::const_iterator;

    FontList() = default;
    FontList(const FontList& other);
    FontList& operator=(const FontList& other);
    // Moving a std::list keeps its iterators valid, so the index moves along.
    FontList(FontList&&) noexcept = default;
    FontList& operator=(FontList&&) noexcept = default;

    [[nodiscard]] const_iterator begin() const { return fonts_.begin(); }
    [[nodiscard]] const_iterator end() const { return fonts_.end(); }
    [[nodiscard]] size_t size() const { return fonts_.size(); }
    [[nodiscard]] bool empty() const { return fonts_.empty(); }

    // The font with this id, or end().
    [[nodiscard]] const_iterator find(const Text& id) const;
    [[nodiscard]] bool contains(const Text& id) const { return index_.count(id) != 0; }
    // Appends at the end; false, and nothing changes, when the id is already held.
    bool append(FontEntry font);
    // `position` must be a valid position of this list.
    void erase(const_iterator position);
    void clear();
    // Number of held fonts with this status, kept as fonts come and go.
    [[nodiscard]] int32_t countWithStatus(FontStatus status) const {
        return statusCounts_[static_cast<size_t>(status)];
    }

private:
    void rebuildIndex();

    std::list<FontEntry> fonts_;
    std::unordered_map<Text, std::list<FontEntry>::iterator> index_;
    std::array<int32_t, 5> statusCounts_{};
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

    // (found, position) of the font with this id.
    [[nodiscard]] std::optional<FontList::const_iterator> findFontIndex(const Text& id) const;
    // (found, position) of the font with this id when it is downloading.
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

// The families and, for each font id, the key of the family holding it.
struct FontModel {
    FontFamilyMap families;
    // Entries may go stale when a family is rewritten from outside the
    // parser; every use checks the family.
    std::unordered_map<Text, Text> homes;
};

// The process-wide model, created empty on first use.
FontModel& fontModel() REQUIRES(messengerRole);
// Its families.
FontFamilyMap& getFontFamilyMap() REQUIRES(messengerRole);
// Inserts under family.name when no key matches case-insensitively, then
// overwrites every field of the stored family.
void storeFamily(FontFamily family) REQUIRES(messengerRole);
void clearFontFamilies() REQUIRES(messengerRole);
[[nodiscard]] int32_t totalDownloadingCount() REQUIRES(messengerRole);
// Erases and frees the map (manager destruction); a later getFontFamilyMap makes a new one.
void destroyFontFamilyMap();

// Applies one font the sync agent reported to the family named `familyName`
// (looked up case-insensitively; created with `familyURL` when new, otherwise
// the stored name and address stay): a "deactivated" font is removed, any
// other is stored. The family is marked changed and becomes FamilyEmpty when
// it is left without fonts. A font id names one font at the agent, so a font
// that another family still holds is first removed from that family, which
// is marked changed as well. Returns the family the font was applied to.
FontFamily& applyFontToFamily(FontModel& model, const Text& familyName, const Text& familyURL, FontEntry font);
// The same on the process-wide model.
FontFamily& applyFontToFamily(const Text& familyName, const Text& familyURL, FontEntry font) REQUIRES(messengerRole);
