// SPDX-License-Identifier: MIT
// Reading a folder of font files with FreeType; see font_folder.h.
#include "font_folder.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>

#include "utf.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// FreeType's own list of error texts, read from its header.
struct FreetypeErrorText {
    int code;
    const char* message;
};
#undef FTERRORS_H_
// FreeType's error header is written as calls of these three macros. Defined this way, they turn
// each entry into an initialiser; the guard is undefined above so that the header can be read
// again here.
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
// Adds a closing entry with a null message and ends the array with its semicolon, which is why
// none follows the include below.
#define FT_ERROR_END_LIST {0, nullptr}};
const FreetypeErrorText kFreetypeErrors[] =
#include FT_ERRORS_H

std::string freetypeError(FT_Error error) {
    for (const FreetypeErrorText& e : kFreetypeErrors)
        if (e.message && e.code == error) return e.message;
    // Codes that the list lacks are still shown by number.
    return "error " + std::to_string(error);
}

// Names are UTF-16BE on the Unicode and Windows platforms; the Macintosh
// Roman ones are read as ASCII (their other letters are rare in the English names used here).
std::u32string decodeName(const FT_SfntName& name) {
    std::u32string out;
    // One byte is one character here; bytes from 0x80 up become U+FFFD instead of a wrongly
    // guessed letter.
    if (name.platform_id == TT_PLATFORM_MACINTOSH) {
        for (FT_UInt i = 0; i < name.string_len; ++i)
            out += name.string[i] < 0x80 ? char32_t(name.string[i]) : char32_t(0xFFFD);
        return out;
    }
    // The bound needs two bytes for each unit, so an odd last byte is dropped.
    for (FT_UInt i = 0; i + 1 < name.string_len; i += 2) {
        char32_t unit = char32_t(name.string[i] << 8 | name.string[i + 1]);
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half
        // without its partner passes through unchanged, and cleanName later turns it into a space.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < name.string_len) {
            const char32_t low = char32_t(name.string[i + 2] << 8 | name.string[i + 3]);
            if (low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        out += unit;
    }
    return out;
}

// Windows language ids by primary language; Chinese is told by region.
std::string languageTag(FT_UShort platform, FT_UShort language, FT_Face face) {
    // Ids from 0x8000 up point to a language tag stored in the font itself. The tag is UTF-16BE,
    // so it is wrapped as a Microsoft name to go through decodeName. A tag that cannot be read
    // gives an empty string, and read then drops the name.
    if (platform == TT_PLATFORM_MICROSOFT && language >= 0x8000) {
        FT_SfntLangTag tag;
        if (FT_Get_Sfnt_LangTag(face, language, &tag) != 0) return {};
        FT_SfntName asName{};
        asName.platform_id = TT_PLATFORM_MICROSOFT;
        asName.string = tag.string;
        asName.string_len = tag.string_len;
        std::string why;
        return cleanName(decodeName(asName), why);
    }
    if (platform != TT_PLATFORM_MICROSOFT) return {};
    // Compared in full before the region is masked off, since the script cannot be told from the
    // primary language. Chinese ids not listed here end up with no tag.
    switch (language) {
        case 0x0804: case 0x1004: return "zh-Hans";
        case 0x0404: case 0x0C04: case 0x1404: return "zh-Hant";
        default: break;
    }
    static const std::map<int, const char*> primary{
        {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x05, "cs"}, {0x06, "da"}, {0x07, "de"}, {0x08, "el"},
        {0x0A, "es"}, {0x0B, "fi"}, {0x0C, "fr"}, {0x0D, "he"}, {0x0E, "hu"}, {0x0F, "is"}, {0x10, "it"},
        {0x11, "ja"}, {0x12, "ko"}, {0x13, "nl"}, {0x14, "nb"}, {0x15, "pl"}, {0x16, "pt"}, {0x18, "ro"},
        {0x19, "ru"}, {0x1A, "hr"}, {0x1B, "sk"}, {0x1D, "sv"}, {0x1E, "th"}, {0x1F, "tr"}, {0x22, "uk"},
        {0x24, "sl"}, {0x25, "et"}, {0x26, "lv"}, {0x27, "lt"}, {0x2A, "vi"}};
    // The low ten bits are the primary language: 0x0C07 and 0x0407 both give 0x07, so "de". An
    // unknown language gives an empty tag.
    const auto it = primary.find(language & 0x3FF);
    return it == primary.end() ? std::string() : it->second;
}

// Any region counts as English on Windows: 0x0809 & 0x3FF is 0x09.
bool isEnglish(FT_UShort platform, FT_UShort language) {
    if (platform == TT_PLATFORM_MICROSOFT) return (language & 0x3FF) == 0x09;
    return language == 0;  // Macintosh English, or the Unicode platform's only language
}

// The names of one face: for each name id, the English one (Windows US
// English first) and those of the other languages by tag.
struct NameTable {
    std::map<int, std::u32string> english;
    // The rank of the record now held in english for that name id; lower is better.
    std::map<int, int> englishRank;
    // By name id, then by language tag.
    std::map<int, std::map<std::string, std::u32string>> localized;

    // One pass over the name records, in whatever order the font has them. Records that cannot be
    // read are skipped, so one bad record does not cost the face its other names.
    void read(FT_Face face) {
        const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
        for (FT_UInt i = 0; i < count; ++i) {
            FT_SfntName name;
            if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
            const int id = name.name_id;
            if (id != 1 && id != 2 && id != 4 && id != 6 && id != 16 && id != 17) continue;
            // Other Macintosh encodings are left out because decodeName would read their bytes as
            // ASCII.
            if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id != TT_MAC_ID_ROMAN) continue;
            if (isEnglish(name.platform_id, name.language_id)) {
                // Windows US English ranks 0, other Windows English 1, the Unicode platform 2 and
                // Macintosh 3.
                const int rank = name.platform_id == TT_PLATFORM_MICROSOFT ? (name.language_id == 0x0409 ? 0 : 1)
                                 : name.platform_id == TT_PLATFORM_APPLE_UNICODE ? 2
                                                                                  : 3;
                // A record replaces the stored one only with a strictly lower rank: Windows US
                // English displaces an earlier Macintosh name, while among equals the first stays.
                if (auto at = englishRank.find(id); at != englishRank.end() && at->second <= rank) continue;
                englishRank[id] = rank;
                english[id] = decodeName(name);
            } else if (const std::string tag = languageTag(name.platform_id, name.language_id, face); !tag.empty()) {
                // emplace keeps the first name of a tag: German for Germany and for Switzerland
                // are both "de", and the later one is ignored.
                localized[id].emplace(tag, decodeName(name));
            }
        }
    }
};

// Where a face's tables are, from the file itself: FreeType opens many a
// truncated file and reads a table only when asked, so a table that ends past
// the file is looked for here.
std::string checkTables(std::ifstream& in, std::uintmax_t size, long faceIndex) {
    // Reads a big-endian 32-bit value; false when the four bytes are not all there. The stream is
    // cleared first because an earlier read past the end would make the seek fail.
    const auto read32 = [&](std::uintmax_t at, std::uint32_t& value) {
        unsigned char b[4];
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
        value = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
        return true;
    };
    std::uint32_t tag = 0;
    std::uintmax_t directory = 0;
    if (!read32(0, tag)) return "shorter than a font header";
    if (tag == 0x74746366) {  // 'ttcf'
        std::uint32_t offset = 0;
        // The offsets of the faces follow a 12-byte header at four bytes each, so that of face 2
        // is read at byte 20.
        if (!read32(12 + 4 * static_cast<std::uintmax_t>(faceIndex), offset)) return "the collection's header is cut";
        directory = offset;
    }
    std::uint32_t counts = 0;
    if (!read32(directory + 4, counts)) return "the table directory is cut";
    // The table count is the upper half of the four bytes read at directory + 4; the lower half is
    // another field.
    const std::uint32_t tables = counts >> 16;
    for (std::uint32_t i = 0; i < tables; ++i) {
        std::uint32_t name = 0, offset = 0, length = 0;
        // Records take 16 bytes each after a 12-byte header: the third one (i = 2) starts at
        // directory + 44.
        const std::uintmax_t record = directory + 12 + 16 * std::uintmax_t(i);
        if (!read32(record, name) || !read32(record + 8, offset) || !read32(record + 12, length))
            return "the table directory is cut";
        // Added in the wide type, as the sum of two 32-bit values could wrap and look small.
        // Offsets count from the start of the file, also in a collection, so directory is not
        // added. A table that ends exactly at the file's end is complete.
        if (std::uintmax_t(offset) + length > size) {
            std::string t;
            for (int s = 24; s >= 0; s -= 8) {
                const char c = static_cast<char>((name >> s) & 0xFF);
                // The tag comes from a damaged file, so bytes that do not print are shown as '?'.
                t += (c >= 0x20 && c < 0x7F) ? c : '?';
            }
            return "truncated: its '" + t + "' table ends at byte " + std::to_string(std::uintmax_t(offset) + length) +
                   " of a " + std::to_string(size) + "-byte file";
        }
    }
    return {};
}

// Goes by the extension alone, in either case; whether the content is a font is found out in
// readFile.
bool isFontFile(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

class Scanner {
public:
    // A constructor cannot return the failure, so it is kept for walk to report, and the
    // destructor then has no library to close.
    explicit Scanner(FolderScan& scan) : scan_(scan) { libraryError_ = FT_Init_FreeType(&library_); }
    ~Scanner() {
        if (!libraryError_) FT_Done_FreeType(library_);
    }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Sets scan_.error only when nothing can be scanned at all; trouble with single folders, files
    // or names goes to scan_.problems and the scan continues. Ids are assigned last, once the list
    // of faces no longer grows.
    void walk(const fs::path& folder) {
        if (libraryError_) {
            scan_.error = "FreeType does not start: " + freetypeError(libraryError_);
            return;
        }
        struct stat st{};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            scan_.error = folder.string() + ": not a folder";
            return;
        }
        walkFolder(folder, st);
        assignIds();
    }

private:
    void walkFolder(const fs::path& folder, const struct stat& st) {
        // Device and inode identify a folder whatever path leads to it, which is what ends the
        // recursion on a link loop.
        const auto key = std::make_pair(st.st_dev, st.st_ino);
        if (const auto seen = folders_.find(key); seen != folders_.end()) {
            scan_.problems.push_back(folder.string() + ": leads to " + seen->second.string() +
                                     ", read already (a link loop, or a second link to it); not read again");
            return;
        }
        // Recorded before its entries are visited, so that a link from inside back to this folder
        // finds it.
        folders_.emplace(key, folder);
        std::error_code ec;
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
        // An error midway drops the entries gathered so far: the folder is reported and not read
        // in part.
        if (ec) {
            scan_.problems.push_back(folder.string() + ": cannot be read: " + ec.message());
            return;
        }
        // Directory order is not defined. Sorting keeps the reports in a stable order, and with
        // them which of two faces with the same name gets the plain id.
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            struct stat target{};
            // stat follows links, so it fails for a link whose target is gone. That is reported
            // only for font names; other entries are passed over silently.
            if (::stat(entry.c_str(), &target) != 0) {
                if (isFontFile(entry)) scan_.problems.push_back(entry.string() + ": a link to nothing; skipped");
                continue;
            }
            if (S_ISDIR(target.st_mode)) {
                walkFolder(entry, target);
            } else if (S_ISREG(target.st_mode) && isFontFile(entry)) {
                // A file reached again through a link is the same font: read once.
                if (!files_.emplace(target.st_dev, target.st_ino).second) continue;
                readFile(entry, static_cast<std::uintmax_t>(target.st_size));
            }
        }
    }

    // Files and bytes are counted before anything is checked, so skipped files are included in the
    // totals.
    void readFile(const fs::path& file, std::uintmax_t size) {
        ++scan_.files;
        scan_.bytes += size;
        std::ifstream in(file, std::ios::binary);
        // A file that starts as a font but is cut short is told as such, not as an unknown format.
        unsigned char magic[4] = {};
        // A file shorter than four bytes leaves zeros in magic and the stream failed; checkTables
        // clears the stream before it reads.
        in.read(reinterpret_cast<char*>(magic), 4);
        const std::uint32_t tag = std::uint32_t(magic[0]) << 24 | std::uint32_t(magic[1]) << 16 |
                                  std::uint32_t(magic[2]) << 8 | magic[3];
        // Files that start otherwise go straight to FreeType, whose own error is then reported.
        if (tag == 0x00010000 || tag == 0x4F54544F || tag == 0x74727565 || tag == 0x74746366) {
            if (const std::string cut = checkTables(in, size, 0); !cut.empty()) {
                scan_.problems.push_back(file.string() + ": " + cut + "; skipped");
                return;
            }
        }
        FT_Face face = nullptr;
        // Face 0 is opened first because only an open face tells how many the file holds; the loop
        // below reuses it for index 0.
        if (const FT_Error error = FT_New_Face(library_, file.c_str(), 0, &face)) {
            scan_.problems.push_back(file.string() + ": not a font FreeType can read (" + freetypeError(error) +
                                     "); skipped");
            return;
        }
        const long count = face->num_faces;
        for (long index = 0; index < count; ++index) {
            if (index > 0) {
                FT_Done_Face(face);
                face = nullptr;
                if (const FT_Error error = FT_New_Face(library_, file.c_str(), index, &face)) {
                    scan_.problems.push_back(file.string() + " face " + std::to_string(index) +
                                             ": FreeType cannot read it (" + freetypeError(error) + "); skipped");
                    // One unreadable face does not end the collection. The handle stays null until
                    // the next face opens.
                    continue;
                }
            }
            // Face 0 was checked before FreeType opened the file. A cut found at a later face ends
            // the file here; faces read before it stay in the scan.
            if (const std::string cut = index > 0 ? checkTables(in, size, index) : std::string(); !cut.empty()) {
                scan_.problems.push_back(file.string() + ": " + cut + "; skipped");
                break;
            }
            readFace(file, index, count, face);
        }
        // Frees the face left open by the last round or by the break; it is null if the last open
        // failed.
        if (face) FT_Done_Face(face);
    }

    void readFace(const fs::path& file, long index, long count, FT_Face face) {
        FolderFace f;
        f.file = file;
        f.faceIndex = index;
        // The face number is added only for collections, where the path alone would not tell which
        // face is meant.
        const std::string where = count > 1 ? file.string() + " face " + std::to_string(index) : file.string();
        NameTable names;
        names.read(face);
        // Cleans a name and reports what had to be changed, so each use of a name with a fault
        // adds a line to the problems.
        const auto name = [&](int id, const std::u32string& text) {
            std::string why;
            std::string clean = cleanName(text, why);
            if (!why.empty()) scan_.problems.push_back(where + ": name " + std::to_string(id) + " " + why);
            return clean;
        };
        const auto english = [&](int id) {
            const auto it = names.english.find(id);
            return it == names.english.end() ? std::string() : name(id, it->second);
        };
        // Typographic family first, then the legacy one, then FreeType's, and at last the file's
        // name, so the family is filled even for a face without names.
        f.family = english(16);
        if (f.family.empty()) f.family = english(1);
        if (f.family.empty() && face->family_name) f.family = face->family_name;
        f.variation = english(17);
        if (f.variation.empty()) f.variation = english(2);
        if (f.variation.empty()) f.variation = face->style_name ? face->style_name : "Regular";
        if (f.family.empty()) {
            f.family = file.stem().string();
            scan_.problems.push_back(where + ": no family name; named after its file");
        }
        f.fullName = english(4);
        if (f.fullName.empty()) f.fullName = f.family + " " + f.variation;
        if (const char* ps = FT_Get_Postscript_Name(face); ps && *ps) {
            std::string why;
            std::u32string wide;
            // Widened byte by byte so that cleanName can take it; what it had to change is not
            // reported here.
            for (const char* c = ps; *c; ++c) wide += char32_t(static_cast<unsigned char>(*c));
            f.postscriptName = cleanName(wide, why);
        }
        if (f.postscriptName.empty()) {
            // Built from family and style without spaces: "Foo Sans" and "Bold Italic" give
            // "FooSans-BoldItalic".
            f.postscriptName = f.family + "-" + f.variation;
            f.postscriptName.erase(std::remove(f.postscriptName.begin(), f.postscriptName.end(), ' '),
                                   f.postscriptName.end());
            scan_.problems.push_back(where + ": no PostScript name; known as " + f.postscriptName);
        }

        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // FreeType marks a missing OS/2 table with version 0xFFFF, so a non-null pointer alone is
        // not enough.
        if (os2 && os2->version != 0xFFFF) {
            // Out-of-range values are pulled to the nearest bound: width 0 becomes 1, weight 1000
            // becomes 999.
            f.width = std::clamp<int>(os2->usWidthClass, 1, 9);
            f.weight = std::clamp<int>(os2->usWeightClass, 1, 999);
            // Bit 0 is italic and bit 9 oblique; either counts as sloped.
            f.sloped = (os2->fsSelection & (1u | 1u << 9)) != 0;
        } else {
            // Without the table only bold or not is known, hence two weights; the width keeps the
            // default of FolderFace.
            f.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
            f.sloped = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        }

        // A language's family is its typographic one where the face has
        // typographic names, else its legacy one.
        const int familyId = names.english.count(16) ? 16 : 1;
        // Gathers family and full name by language, so that a language with both gets one entry,
        // and one with only a full name still gets its own.
        std::map<std::string, FolderFace::Localized> byTag;
        for (const auto& [tag, text] : names.localized[familyId]) {
            std::string clean = name(familyId, text);
            // A name equal to the main one adds nothing and is left out.
            if (!clean.empty() && clean != f.family) byTag[tag].family = std::move(clean);
        }
        for (const auto& [tag, text] : names.localized[4]) {
            std::string clean = name(4, text);
            if (!clean.empty() && clean != f.fullName) byTag[tag].fullName = std::move(clean);
        }
        for (auto& [tag, localized] : byTag) {
            localized.tag = tag;
            f.locales.push_back(std::move(localized));
        }
        scan_.faces.push_back(std::move(f));
    }

    // The map points into scan_.faces, so no face may be added or removed while this runs.
    void assignIds() {
        std::map<std::string, const FolderFace*> taken;
        for (FolderFace& f : scan_.faces) {
            const std::string base = fontIdSlug(f.postscriptName);
            std::string id = base;
            // The first face in scan order keeps the plain id: three faces with the slug "foo"
            // become foo, foo-2 and foo-3. A suffix that is already taken is passed over.
            for (int n = 2; taken.count(id); ++n) id = base + "-" + std::to_string(n);
            if (id != base) {
                const FolderFace& first = *taken[base];
                scan_.problems.push_back(f.file.string() + ": PostScript name " + f.postscriptName + " is also " +
                                         first.file.string() + "'s; this one is " + id);
            }
            f.id = id;
            taken.emplace(id, &f);
        }
    }

    // Belongs to the caller and must outlive the scanner.
    FolderScan& scan_;
    FT_Library library_ = nullptr;
    FT_Error libraryError_ = 0;
    // The path each folder was first reached by, for the message when it is met again.
    std::map<std::pair<dev_t, ino_t>, fs::path> folders_;
    std::set<std::pair<dev_t, ino_t>> files_;
};

}  // namespace

// Runs of other characters become one dash and none stands at either end: "_Foo  Sans-Bold" gives
// "foo-sans-bold". FontActivator::copyOf uses it for file names too, so a change here also renames
// the copies.
std::string fontIdSlug(const std::string& postscriptName) {
    std::string slug;
    for (const char c : postscriptName) {
        const auto u = static_cast<unsigned char>(c);
        // isalnum depends on the locale; the second test keeps the slug ASCII whatever the locale
        // says.
        if (std::isalnum(u) && u < 0x80) {
            slug += static_cast<char>(std::tolower(u));
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
        // Stops at 64 characters; a dash left at the cut is removed below.
        if (slug.size() >= 64) break;
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    // A name without a single ASCII letter or digit still gets an id.
    return slug.empty() ? "face" : slug;
}

// Returns the name as UTF-8; why is empty when nothing needs reporting. The limit counts
// characters, not bytes.
std::string cleanName(const std::u32string& name, std::string& why) {
    why.clear();
    std::string out;
    bool controls = false;
    bool pendingSpace = false;
    std::size_t length = 0;
    for (const char32_t c : name) {
        const bool bad = c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000) || c == 0xFFFE ||
                         c == 0xFFFF || c > 0x10FFFF;
        if (bad) controls = true;
        if (bad || c == ' ') {
            // A space is only noted here and written when another character follows. That drops
            // spaces at both ends and joins runs: "  A  B " gives "A B".
            pendingSpace = !out.empty();
            continue;
        }
        // Tested only when a further character would be kept, so a name of exactly the limit, even
        // with spaces after it, is not reported as cut.
        if (length == kMaxNameLength) {
            why = "is " + std::to_string(name.size()) + " characters long; cut to " + std::to_string(kMaxNameLength);
            break;
        }
        // The space is written only if the character after it still fits; otherwise the result
        // could exceed the limit by one.
        if (pendingSpace && length + 1 < kMaxNameLength) {
            out += ' ';
            ++length;
        }
        pendingSpace = false;
        // Surrogates and values above 0x10FFFF were turned away above, so only encodable
        // characters arrive here.
        appendUtf8(out, c);
        ++length;
    }
    if (controls) why += std::string(why.empty() ? "" : "; ") + "has control characters; each became a space";
    return out;
}

FolderScan scanFontFolder(const std::filesystem::path& folder) {
    FolderScan scan;
    // The temporary scanner ends with this statement and closes FreeType.
    Scanner(scan).walk(folder);
    return scan;
}

}  // namespace host
