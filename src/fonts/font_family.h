// SPDX-License-Identifier: MIT
// The model of the user's synced fonts: fonts, families and the family map,
// with the bookkeeping that keeps each family's derived fields (status,
// downloading count, failures) consistent. The panel's model belongs to its
// manager, which hands it to the components that read or change it; they
// hold MessengerLock while they do.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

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

// One font as a family holds it: its texts, viewed where the family keeps
// them. Each view ends in U+0000. Valid until the font is removed or the
// family's list changes.
struct FontView {
    TextView id;
    TextView fullName;
    FontStatus status = FontStatus::Deactivated;
    TextView conflictingFontName;
    TextView variationName;
    TextView sortOrder;

    [[nodiscard]] FontEntry entry() const;
};

// A family's fonts in insertion order (an updated font moves to the end).
// Ids are unique within the list: that is what keeps a family's counts exact,
// so append refuses a second font with a held id. Lookup, append and erase
// are constant time, which keeps a family of thousands of fonts linear to
// apply. Each font costs one heap block holding all its texts and sixteen
// bytes in the list; large lists add an id index of a few bytes per font.
class FontList {
    struct Slot {
        std::unique_ptr<char16_t[]> texts;  // null: erased
        uint32_t hash = 0;                  // of the id
        FontStatus status = FontStatus::Deactivated;
    };

public:
    // Iterates the fonts in order; an erase or append invalidates iterators.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = FontView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = FontView;

        struct Arrow {
            FontView view;
            const FontView* operator->() const { return &view; }
        };

        const_iterator() = default;
        FontView operator*() const { return list_->view(index_); }
        Arrow operator->() const { return {**this}; }
        const_iterator& operator++() {
            index_ = list_->nextLive(index_ + 1);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.list_ == b.list_ && a.index_ == b.index_;
        }

    private:
        friend class FontList;
        const_iterator(const FontList* list, size_t index) : list_(list), index_(index) {}
        const FontList* list_ = nullptr;
        size_t index_ = 0;
    };

    FontList() = default;
    FontList(const FontList& other);
    FontList& operator=(const FontList& other);
    FontList(FontList&&) noexcept = default;
    FontList& operator=(FontList&&) noexcept = default;

    [[nodiscard]] const_iterator begin() const { return {this, nextLive(0)}; }
    [[nodiscard]] const_iterator end() const { return {this, slots_.size()}; }
    [[nodiscard]] size_t size() const { return live_; }
    [[nodiscard]] bool empty() const { return live_ == 0; }

    // The font with this id, or end().
    [[nodiscard]] const_iterator find(TextView id) const;
    [[nodiscard]] bool contains(TextView id) const { return find(id) != end(); }
    // Appends a copy at the end; false, and nothing changes, when the id is already held.
    bool append(const FontEntry& font);
    // The same for a font whose id the list does not hold.
    void appendNew(const FontEntry& font);
    // The last font of a list that is not empty.
    [[nodiscard]] FontView back() const { return view(slots_.size() - 1); }
    // `position` must be a valid position of this list.
    void erase(const_iterator position);
    void clear();
    // Number of held fonts with this status, kept as fonts come and go.
    [[nodiscard]] int32_t countWithStatus(FontStatus status) const {
        return statusCounts_[static_cast<size_t>(status)];
    }

private:
    [[nodiscard]] FontView view(size_t index) const;
    [[nodiscard]] size_t nextLive(size_t index) const;
    [[nodiscard]] size_t findSlot(TextView id, uint32_t hash) const;
    void indexSlot(size_t index);
    void rebuildIndex();
    void compact();

    std::vector<Slot> slots_;
    size_t live_ = 0;
    // Open addressing over slot positions + 1 (0 free, kErased a removed
    // entry); empty while the list is short enough to search.
    std::vector<uint32_t> index_;
    size_t indexUsed_ = 0;  // entries and removed entries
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
    // `counted`: the family holds a font with this id that is downloading.
    void updateDownloadingCount(const FontEntry& font, bool counted);
    // Replace or append the font (at the end of the list), then revaluate.
    void updateFont(const FontEntry& font);
    // position nullopt means search by id. Always true.
    bool removeFont(const Text& id, std::optional<FontList::const_iterator> position, bool adjustCount);
    void revaluateFontFamilyStatus(const FontEntry& font);
};

// Ordered by name, case-insensitively; the first stored spelling stays the key.
using FontFamilyMap = std::map<Text, FontFamily, NoCaseLess>;

// For each font id, the family holding the font. An entry views the id
// where that family keeps it (no copy of the text). Entries are kept in the
// order they were made, and a small open-addressing table of hashes and
// positions finds them: a lookup in a large model probes a table that stays
// in cache and, on a hit, reads one entry. Entries are valid until the next
// tryEmplace.
class FontHomes {
public:
    struct Entry {
        const char16_t* data = nullptr;  // null: removed
        uint32_t size = 0;
        uint32_t hash = 0;
        FontFamilyMap::iterator family;
    };

    [[nodiscard]] Entry* find(TextView id);
    // A lookup of this id is coming: its place is fetched into the cache
    // meanwhile, since a large model's table is not there.
    void prefetch(TextView id) const;
    // The entry for the id, and whether it was made now (viewing `id`, for `family`).
    std::pair<Entry*, bool> tryEmplace(TextView id, FontFamilyMap::iterator family);
    void erase(Entry* entry);
    void clear();

private:
    // A place of the table: the entry's hash and its position + 1 (0: free).
    struct Slot {
        uint32_t hash = 0;
        uint32_t position = 0;
    };
    // The place holding the id's live entry, or the free place ending its probe.
    [[nodiscard]] Slot* probe(TextView id, uint32_t hash);
    void rebuild(size_t capacity);

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;  // removed ones included, until the next rebuild
    size_t live_ = 0;
};

// The families and, for each font id, the family holding it.
struct FontModel {
    FontFamilyMap families;
    // Each entry views the id inside the family it names, so every entry is
    // kept exact: removed with the font, moved along when it is stored again.
    FontHomes homes;
    // Families whose changed flag the model set since the rows last took
    // them (may repeat, or name a family whose flag was cleared since), so
    // that the rows cost what changed and not the model's size.
    std::vector<FontFamilyMap::iterator> changed;
    // What the whole model sums to, kept as each family changes.
    int64_t downloading = 0;
    size_t withFonts = 0;
    // The family the last font was applied to (valid while hasLastFamily).
    FontFamilyMap::iterator lastFamily;
    bool hasLastFamily = false;
    // How often the model was emptied: iterators kept from before a change are stale.
    uint64_t clears = 0;

    // Adds (+1) or takes away (-1) one family's share of the sums.
    void count(const FontFamily& family, int sign);
};

// Inserts under family.name when no key matches case-insensitively, then
// overwrites every field of the stored family.
void storeFamily(FontModel& model, FontFamily family);
void clearFontFamilies(FontModel& model);
// Kept as families change, so that it costs nothing with a large model.
[[nodiscard]] int32_t totalDownloadingCount(const FontModel& model);
// Number of stored families whose status is not FamilyEmpty, kept the same way.
[[nodiscard]] size_t familiesWithFonts(const FontModel& model);

// Code that sets the changed flag of a stored family itself (rather than
// through the operations here) tells the model with markFamilyChanged.
void markFamilyChanged(FontModel& model, FontFamily& family);
// The stored families whose flag is set, in map order, each once; the list
// is emptied. The flags stay as they are: the caller clears them.
[[nodiscard]] std::vector<FontFamilyMap::iterator> takeChangedFamilies(FontModel& model);

// Applies one font the sync agent reported to the family named `familyName`
// (looked up case-insensitively; created with `familyURL` when new, otherwise
// the stored name and address stay): a "deactivated" font is removed, any
// other is stored. The family is marked changed and becomes FamilyEmpty when
// it is left without fonts. A font id names one font at the agent, so a font
// that another family still holds is first removed from that family, which
// is marked changed as well. Returns the family the font was applied to.
FontFamily& applyFontToFamily(FontModel& model, const Text& familyName, const Text& familyURL, const FontEntry& font);
