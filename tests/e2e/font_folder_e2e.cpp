// SPDX-License-Identifier: MIT
// The sync agent on a folder of real font files: the names read from them,
// bad files, and activation through a fontconfig of the test's own (its
// configuration, data and cache folders are temporary), checked with fc-list
// in another process. The fonts are Debian's fonts-dejavu-core, listed in
// font_fixture.txt.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "font_folder.h"
#include "host_run.h"
#include "sync_agent.h"

namespace {

namespace fs = std::filesystem;

// The list is found through the source folder, so the working directory does not matter. Blank
// lines and lines starting with # are skipped; a list that cannot be opened gives no files.
std::vector<fs::path> fixtureFiles() {
    std::vector<fs::path> files;
    std::ifstream list(fs::path(FONTSPANEL_SOURCE_DIR) / "tests" / "e2e" / "font_fixture.txt");
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') files.emplace_back(line);
    return files;
}

// A temporary place with a fontconfig that knows only its own folders: the
// user's data folder (where the agent activates) and "installed", standing
// for fonts installed elsewhere on the machine. (A dir with prefix="xdg"
// would also bring in every folder of XDG_DATA_DIRS, /usr/share among them.)
class FontPlace {
public:
    // Builds the folders and fonts.conf first and changes the environment last, so the variables
    // never name a file that is not there yet. The throw for a failed mkdtemp comes before
    // anything has been created or set, so it leaves nothing to undo, which matters because the
    // destructor does not run for a constructor that throws.
    FontPlace() {
        // A string of its own, not a literal, because mkdtemp writes the chosen name over the six
        // X characters.
        std::string pattern = (fs::temp_directory_path() / "fontspanel-fonts-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        library = root / "library";
        installed = root / "installed";
        // Just named here, not created: its parent data/fonts is in fonts.conf, and fontconfig
        // searches a listed folder with its subfolders, so fonts put here are found.
        target = root / "data" / "fonts" / "fontspanel";
        fs::create_directories(library);
        fs::create_directories(installed);
        fs::create_directories(root / "data" / "fonts");
        for (const fs::path& file : fixtureFiles()) {
            // An absent fixture is noted instead of thrown, so that REQUIRE_FIXTURE can tell the
            // user what to install. With several absent, the last one is named.
            if (!fs::exists(file)) {
                missing = file.string();
                continue;
            }
            // Copied flat under the bare file name. Two listed files of the same name would clash,
            // as copy_file throws when the destination exists.
            fs::copy_file(file, library / file.filename());
        }
        // The folders are written as absolute paths, and the cache has a place of its own, so the
        // fontconfig cache of the user is neither read nor changed.
        e2e::writeFile(root / "fonts.conf",
                       "<?xml version=\"1.0\"?>\n<fontconfig>\n  <reset-dirs/>\n  <dir>" + (root / "data" / "fonts").string() +
                           "</dir>\n  <dir>" + installed.string() + "</dir>\n  <cachedir>" + (root / "cache").string() +
                           "</cachedir>\n</fontconfig>\n");
        set("FONTCONFIG_FILE", (root / "fonts.conf").string());
        set("XDG_DATA_HOME", (root / "data").string());
        set("XDG_CACHE_HOME", (root / "cache").string());
    }
    // Puts the environment back before removing the folder. Each variable was saved once, so the
    // order of restoring does not matter. A variable that was not set before is removed again
    // rather than left empty, since programs may treat the two differently.
    ~FontPlace() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ec;
        // Gives the owner full rights on the root first, as a folder that cannot be written to
        // cannot be emptied. Both calls take an error code, so cleaning up does not throw from the
        // destructor.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    // A copy would have a second destructor restore the environment and delete the same folder.
    FontPlace(const FontPlace&) = delete;
    FontPlace& operator=(const FontPlace&) = delete;

    fs::path root, library, installed, target;
    // Path of a fixture file that was not found; empty when the library is complete.
    std::string missing;

private:
    // The old value is copied before setenv runs, because the pointer from getenv may become
    // invalid then. The change holds for the whole process and is inherited by programs started
    // from it, which is how fc-list sees this configuration.
    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        // nullopt records that the variable was not set, as opposed to set but empty.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A macro and not a function, because a failed ASSERT just returns from the function it stands in;
// here it must end the test itself.
#define REQUIRE_FIXTURE(place) \
    ASSERT_TRUE((place).missing.empty()) << (place).missing << " is missing: install fonts-dejavu-core"

// The files fontconfig lists for a PostScript name, asked by fc-list in a process of its own.
std::string fcList(const std::string& postscriptName) {
    // Error output is joined to the answer, so a missing or failing fc-list gives some text and
    // cannot pass for the empty answer that means not listed.
    const std::string command = "fc-list ':postscriptname=" + postscriptName + "' file 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    // A line longer than the buffer arrives in pieces, which are simply appended, so the length of
    // the paths is not limited.
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    pclose(pipe);
    return out;
}

std::string bytesOf(const fs::path& file) { return e2e::readFile(file); }

// Reads four bytes, highest first, as font files store numbers; 00 01 00 00 gives 65536. The casts
// go through unsigned char because a plain char may be negative, and its sign would then spill
// into the higher bits. The caller must make sure that at + 3 is inside the string.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(s[at])) << 24 | std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 8 | static_cast<unsigned char>(s[at + 3]);
}
// Appends the low 16 bits, high byte first: 0x0409 becomes 04 09. Anything above 16 bits is
// dropped, which put32 relies on for its second half.
void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}

// One entry of the name table to build. The ids used here follow the OpenType standard: 1 family,
// 2 subfamily, 4 full name, 6 PostScript name, 16 typographic family, 17 typographic subfamily.
struct NameRecord {
    std::uint16_t language;  // Windows language id
    std::uint16_t id;
    std::u32string text;
};

// The defaults describe an ordinary upright face: width class 5 is normal and weight 400 is
// regular.
struct Shape {
    int width = 5;  // OS/2 width class
    int weight = 400;
    bool italic = false;
};

// The font with its name table replaced by these Windows Unicode names, and
// its OS/2 table telling the shape given.
std::string withNames(const std::string& font, const std::vector<NameRecord>& names, std::optional<Shape> shape = {}) {
    // Text and records are collected separately, because the table puts all records before all
    // text and the start of the text is known only when the records are complete.
    std::string strings;
    std::string records;
    for (const NameRecord& n : names) {
        const std::size_t start = strings.size();
        for (const char32_t c : n.text) {
            // Characters above 0xFFFF become a surrogate pair. For U+1F600 the rest after
            // subtracting 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten bits
            // DE00.
            if (c >= 0x10000) {
                put16(strings, 0xD800 + ((c - 0x10000) >> 10));
                put16(strings, 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                put16(strings, c);
            }
        }
        // Platform 3 with encoding 1 is Windows Unicode, whose text is UTF-16 with the high byte
        // first, just as put16 writes it.
        put16(records, 3);
        put16(records, 1);
        put16(records, n.language);
        put16(records, n.id);
        // Length in bytes, not characters: Light takes 10. The offset after it counts from the
        // start of the text area. Both fields have 16 bits, so the text of all names together has
        // to stay below 65536 bytes.
        put16(records, static_cast<std::uint32_t>(strings.size() - start));
        put16(records, static_cast<std::uint32_t>(start));
    }
    std::string name;
    // Header of the table: format 0, the number of records and where the text begins. The header
    // has 6 bytes and each record 12, so eight names put the text at 6 + 96 = 102.
    put16(name, 0);
    put16(name, static_cast<std::uint32_t>(names.size()));
    put16(name, static_cast<std::uint32_t>(6 + records.size()));
    name += records + strings;

    // Bytes 4 and 5 hold the number of tables; the read takes two bytes more, and the shift drops
    // them.
    const std::uint32_t tables = be32(font, 4) >> 16;
    // The 12-byte header can be kept as it is, since tables are exchanged but none is added or
    // removed. A font without a name table would therefore not get one.
    std::string head = font.substr(0, 12);
    std::string directory;
    std::string body;
    // Tables start after the header and the directory of 16 bytes for each table; with 18 tables
    // that is byte 300.
    std::size_t at = 12 + 16 * tables;
    for (std::uint32_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        const std::string tag = font.substr(record, 4);
        // A directory entry holds the tag at 0, the checksum at 4, the offset at 8 and the length
        // at 12. All tables are laid out anew, because a name table of another size moves whatever
        // follows it.
        std::string table = tag == "name" ? name : font.substr(be32(font, record + 8), be32(font, record + 12));
        if (tag == "OS/2" && shape) {
            std::string weight, width, selection;
            put16(weight, static_cast<std::uint32_t>(shape->weight));
            put16(width, static_cast<std::uint32_t>(shape->width));
            put16(selection, shape->italic ? 1u : 0x40u);  // italic, or regular
            // Weight, width and selection flags sit at bytes 4, 6 and 62 of the OS/2 table. Each
            // replacement swaps two bytes for two, so the table keeps its length and its other
            // fields their place.
            table.replace(4, 2, weight);
            table.replace(6, 2, width);
            table.replace(62, 2, selection);
        }
        directory += tag;
        put32(directory, be32(font, record + 4));
        // Taken before the table is appended, so at + body.size() is exactly where it will start.
        put32(directory, static_cast<std::uint32_t>(at + body.size()));
        put32(directory, static_cast<std::uint32_t>(table.size()));
        body += table;
        // Fills up with zeros to a multiple of four, the alignment tables need: 102 bytes become
        // 104. The directory above keeps the unpadded length.
        body.resize((body.size() + 3) / 4 * 4, '\0');
    }
    return head + directory + body;
}

// Everything an agent call needs besides its arguments, kept for one test. ctx is built from the
// three members above it, and members are initialised in the order of declaration, so it must stay
// last.
struct AgentRun {
    std::vector<host::Remark> remarks;
    std::deque<host::Delivery> outbox;
    host::PanelAddress panel;
    host::Context ctx{remarks, outbox, panel};

    std::string said() const {
        std::string all;
        for (const host::Remark& r : remarks) all += r.text + "\n";
        return all;
    }
};

// Keyed and therefore sorted by font id. It is a copy of the moment: after a further agent call it
// has to be fetched again.
std::map<std::string, std::string> statuses(const host::SyncAgent& agent) {
    std::map<std::string, std::string> out;
    for (const auto& f : agent.fontStates()) out[f.id] = f.status;
    return out;
}

// Lists the faces of one family in the agent's order, with ok where the status is the expected one
// and the real status otherwise, so a failed comparison shows what was found. Each entry ends with
// a blank, which the expected texts must include.
std::string familyOf(const host::SyncAgent& agent, const std::string& family, const std::string& status) {
    std::string out;
    for (const auto& f : agent.fontStates())
        if (f.family == family) out += f.id + "=" + (f.status == status ? "ok" : f.status) + " ";
    return out;
}

// ---------------------------------------------------------------------------

TEST(FontFolder, ReadsEachFacesNamesAndOrderFromItsFile) {
    FontPlace place;
    REQUIRE_FIXTURE(place);
    // One face carries names of its own: a typographic family and subfamily,
    // and a German full name.
    e2e::writeFile(place.library / "Typographic.ttf",
                   withNames(bytesOf(place.library / "DejaVuSans.ttf"),
                             {{0x409, 1, U"Halden Text Light"}, {0x409, 2, U"Regular"},
                              {0x409, 4, U"Halden Text Light"}, {0x409, 6, U"HaldenText-Light"},
                              {0x409, 16, U"Halden Text"}, {0x409, 17, U"Light"},
                              {0x407, 4, U"Halden Text Leicht"}, {0x407, 16, U"Halden Schrift"}},
                             Shape{5, 300, false}));
    // Names 1 and 16 differ on purpose: the family expected below is Halden Text, from name 16,
    // and not Halden Text Condensed from name 1. The variation likewise comes from name 17.
    e2e::writeFile(place.library / "Typographic-CondensedItalic.ttf",
                   withNames(bytesOf(place.library / "DejaVuSans.ttf"),
                             {{0x409, 1, U"Halden Text Condensed"}, {0x409, 2, U"Italic"},
                              {0x409, 4, U"Halden Text Condensed Italic"}, {0x409, 6, U"HaldenText-CondensedItalic"},
                              {0x409, 16, U"Halden Text"}, {0x409, 17, U"Condensed Italic"}},
                             Shape{3, 400, true}));
    const host::FolderScan scan = host::scanFontFolder(place.library);
    EXPECT_TRUE(scan.problems.empty()) << scan.problems.front();
    // The six fixture files and the two written above.
    EXPECT_EQ(scan.files, 8u);

    struct Expected {
        const char* id;
        const char* family;
        const char* variation;
        const char* fullName;
        // An upright face of normal width is expected at ten times its weight: 300 gives 3000 and
        // 700 gives 7000. The condensed italic one with weight 400 has 34001, which puts it behind
        // the others of its family.
        int sortOrder;
    } cases[] = {
        {"dejavusans", "DejaVu Sans", "Book", "DejaVu Sans", 4000},
        {"dejavusans-bold", "DejaVu Sans", "Bold", "DejaVu Sans Bold", 7000},
        {"dejavusansmono", "DejaVu Sans Mono", "Book", "DejaVu Sans Mono", 4000},
        {"dejavuserif-bold", "DejaVu Serif", "Bold", "DejaVu Serif Bold", 7000},
        {"haldentext-light", "Halden Text", "Light", "Halden Text Light", 3000},
        {"haldentext-condenseditalic", "Halden Text", "Condensed Italic", "Halden Text Condensed Italic", 34001},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.id);
        // Points into scan.faces, which stays unchanged while the pointer is used. The ASSERT
        // below the search stops the test before a null pointer is read.
        const host::FolderFace* found = nullptr;
        for (const host::FolderFace& f : scan.faces)
            if (f.id == e.id) found = &f;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->family, e.family);
        EXPECT_EQ(found->variation, e.variation);
        EXPECT_EQ(found->fullName, e.fullName);
        EXPECT_EQ(found->sortOrder(), e.sortOrder);
    }
    // The hyphen sorts before the dot, so Typographic-CondensedItalic.ttf comes before
    // Typographic.ttf, and T comes after the D of the fixtures. A new file sorting later would
    // break this use of back().
    const host::FolderFace& halden = scan.faces.back();  // Typographic.ttf sorts after its condensed sibling
    // The English names fill the main fields and do not count as a locale, so the German ones are
    // the single entry. Language id 0x407 becomes the tag de.
    ASSERT_EQ(halden.locales.size(), 1u);
    EXPECT_EQ(halden.locales[0].tag, "de");
    EXPECT_EQ(halden.locales[0].family, "Halden Schrift");
    EXPECT_EQ(halden.locales[0].fullName, "Halden Text Leicht");
}

TEST(FontFolder, EachBadFileIsOneClearLineAndTheRestIsRead) {
    FontPlace place;
    REQUIRE_FIXTURE(place);
    const std::string sans = bytesOf(place.library / "DejaVuSans.ttf");
    // The first half still has the header and the table directory, but some tables it points to
    // now lie beyond the end.
    e2e::writeFile(place.library / "Truncated.ttf", sans.substr(0, sans.size() / 2));
    e2e::writeFile(place.library / "notes.otf", "These are not the fonts you are looking for.\n");
    fs::create_directories(place.library / "more");
    // Leads from library/more back to library, so a scan that followed it blindly would go round
    // and round.
    fs::create_directory_symlink("..", place.library / "more" / "loop");
    // The copy has the same PostScript name as the original, so both would get the id dejavusans;
    // the second one is expected as dejavusans-2.
    fs::copy_file(place.library / "DejaVuSans.ttf", place.library / "more" / "DejaVuSans-copy.ttf");
    // In UTF-16 this takes 20000 bytes, which still fits the 16-bit length field of a name record.
    std::u32string longName(10000, U'x');
    // The English family name has control characters in the middle and at its end. The German name
    // mixes one with characters that are special in XML, to test cleaning and escaping together.
    e2e::writeFile(place.library / "Odd.ttf",
                   withNames(sans, {{0x409, 1, U"Odd\x01\x1b[31mFamily\u0085"},
                                    {0x409, 2, U"Regular"},
                                    {0x409, 4, longName},
                                    {0x409, 6, U"Odd-Regular"},
                                    {0x407, 4, U"Seltsam\x07 <&>"}}));

    const host::FolderScan scan = host::scanFontFolder(place.library);
    std::string all;
    for (const std::string& p : scan.problems) all += p + "\n";
    struct Case {
        const char* file;
        const char* says;
    } cases[] = {
        {"Truncated.ttf", "truncated"},
        {"notes.otf", "not a font FreeType can read"},
        {"loop", "link loop"},
        {"DejaVuSans-copy.ttf", "this one is dejavusans-2"},
        {"Odd.ttf: name 1", "control characters"},
        {"Odd.ttf: name 4", "10000 characters long; cut to 256"},
        {"Odd.ttf: name 4", "control characters"},  // the German one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        bool found = false;
        // File and reason must stand in the same line; two separate lines that each hold one of
        // them do not count.
        for (const std::string& p : scan.problems) found = found || (p.find(c.file) != std::string::npos &&
                                                                     p.find(c.says) != std::string::npos);
        EXPECT_TRUE(found) << all;
    }
    // With one expected row for each problem, the equal count shows that no file is reported twice
    // and nothing else is reported. Odd.ttf has three rows, for its family name and for its full
    // name in two languages.
    EXPECT_EQ(scan.problems.size(), std::size(cases)) << all;
    EXPECT_EQ(scan.faces.size(), 8u);  // the six, the copy and the odd one

    // The odd names reach the panel as valid XML, without their control characters.
    host::SyncAgent agent;
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(agent.loadFolder(place.library, place.target, lines, error)) << error;
    AgentRun run;
    std::vector<host::Envelope> answers;
    host::Envelope request;
    request.message = "vesk.fonts.FontsInfoRequest";
    request.payload = "<request><requestId>r</requestId></request>";
    std::vector<host::Envelope> pushes;
    // The family is asked for by its cleaned name: the two control characters in the middle have
    // become one blank and the one at the end is gone. The bracket and the digits stay, being
    // ordinary characters.
    ASSERT_TRUE(agent.addFamily("Odd [31mFamily", pushes, error)) << error;
    agent.receive(request, answers, run.ctx);
    ASSERT_EQ(answers.size(), 1u);
    pugi::xml_document doc;
    // Parsing is itself a check, since an unescaped < or & from the German name, or a control
    // character, would make the answer invalid XML.
    ASSERT_TRUE(doc.load_string(answers[0].payload.c_str())) << answers[0].payload;
    const pugi::xml_node properties = doc.select_node("//font[id='odd-regular']/properties").node();
    EXPECT_STREQ(properties.child_value("familyName"), "Odd [31mFamily");
    // The 10000 characters arrive cut to the 256 that the scan's message announced.
    EXPECT_EQ(std::string(properties.child_value("fullName")), std::string(256, 'x'));
    EXPECT_STREQ(properties.select_node("i18n/locales/locale[ianaTag='de']/fullName").node().child_value(),
                 "Seltsam <&>");
}

TEST(FontActivation, ThreeFamiliesAreListedByFontconfigInAnotherProcessThenGone) {
    FontPlace place;
    REQUIRE_FIXTURE(place);
    host::SyncAgent agent;
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(agent.loadFolder(place.library, place.target, lines, error)) << error;
    const char* families[] = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};
    const char* postscriptNames[] = {"DejaVuSans",      "DejaVuSans-Bold",  "DejaVuSansMono",
                                     "DejaVuSansMono-Bold", "DejaVuSerif", "DejaVuSerif-Bold"};
    AgentRun run;
    std::vector<host::Envelope> pushes;
    for (const char* family : families) ASSERT_TRUE(agent.addFamily(family, pushes, error)) << error;
    // One call is enough to bring all the added faces to their final status.
    ASSERT_TRUE(agent.progress(0, pushes, error, run.ctx)) << error;
    // The three families make up the whole library, so no face may be left with another status.
    for (const auto& [id, status] : statuses(agent)) EXPECT_EQ(status, "activated") << id << "\n" << run.said();
    // The path must be the agent's target: fontconfig does not know the library folder, so being
    // listed proves that a copy was made. The second fcList call runs only for the message of a
    // failure.
    for (const char* ps : postscriptNames)
        EXPECT_NE(fcList(ps).find(place.target.string()), std::string::npos) << ps << ": " << fcList(ps);

    for (const char* family : families) ASSERT_TRUE(agent.removeFamily(family, pushes, error, run.ctx)) << error;
    // An empty answer means that fontconfig finds the name in none of its folders. No progress()
    // call is needed after removeFamily().
    for (const char* ps : postscriptNames) EXPECT_EQ(fcList(ps), "") << ps;
    // is_empty throws when the path does not exist, so the folder itself has to remain after its
    // fonts are gone.
    EXPECT_TRUE(fs::is_empty(place.target));
}

TEST(FontActivation, StatusFollowsWhatHappened) {
    // The conflict row shows that faces are judged one by one: the regular face clashes and its
    // bold sibling is still activated. A target that cannot be created fails both faces.
    struct Case {
        const char* name;
        bool installElsewhere;  // DejaVu Serif is already installed in another folder
        bool targetUnwritable;  // the target lies below a regular file
        const char* serif;      // the statuses of DejaVuSerif, DejaVuSerif-Bold
        const char* serifBold;
        const char* says;
    } cases[] = {
        {"activated", false, false, "activated", "activated", "activated DejaVu Serif Bold"},
        {"conflict", true, false, "conflict", "activated", "DejaVu Serif is already installed"},
        {"copy fails", false, true, "downloadFailed", "downloadFailed", "cannot create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and destroyed at the end of the pass, which also restores the
        // environment before the next one changes it.
        FontPlace place;
        REQUIRE_FIXTURE(place);
        // Stored under another file name, so the clash must be noticed by the names inside the
        // font.
        if (c.installElsewhere) fs::copy_file(place.library / "DejaVuSerif.ttf", place.installed / "Serif.ttf");
        fs::path target = place.target;
        // No folder can be created below a regular file, whoever runs the test; taking away write
        // permission would not stop root.
        if (c.targetUnwritable) {
            e2e::writeFile(place.root / "a-file", "");
            target = place.root / "a-file" / "fonts";
        }
        host::SyncAgent agent;
        std::vector<std::string> lines;
        std::string error;
        ASSERT_TRUE(agent.loadFolder(place.library, target, lines, error)) << error;
        AgentRun run;
        std::vector<host::Envelope> pushes;
        ASSERT_TRUE(agent.addFamily("DejaVu Serif", pushes, error)) << error;
        ASSERT_TRUE(agent.progress(0, pushes, error, run.ctx)) << error;
        auto now = statuses(agent);
        EXPECT_EQ(now["dejavuserif"], c.serif);
        EXPECT_EQ(now["dejavuserif-bold"], c.serifBold);
        EXPECT_NE(run.said().find(c.says), std::string::npos) << run.said();
        // The two latest pushes are joined, since which of the two faces was reported last is not
        // the point. This needs at least two pushes.
        const std::string last = pushes.back().payload + pushes[pushes.size() - 2].payload;
        if (c.installElsewhere) {
            EXPECT_NE(last.find("<conflictingFontName>DejaVu Serif</conflictingFontName>"), std::string::npos) << last;
            // The conflicting face is not left activated beside the installed one.
            EXPECT_EQ(fcList("DejaVuSerif").find(place.target.string()), std::string::npos);
        }
    }
}

TEST(FontActivation, SyncOffRemovesTheAgentsFontsAndSyncOnBringsThemBack) {
    FontPlace place;
    REQUIRE_FIXTURE(place);
    host::SyncAgent agent;
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(agent.loadFolder(place.library, place.target, lines, error)) << error;
    AgentRun run;
    std::vector<host::Envelope> pushes;
    ASSERT_TRUE(agent.addFamily("DejaVu Sans Mono", pushes, error));
    ASSERT_TRUE(agent.progress(0, pushes, error, run.ctx));
    // Sends the preferences request that switches sync and returns the agent's direct answers,
    // with any push placed behind the reply.
    const auto sync = [&](const char* status) {
        host::Envelope request;
        request.message = "vesk.fonts.UpdatePreferencesRequest";
        request.payload = std::string("<request><requestId>x</requestId><preferences><syncStatus>") + status +
                          "</syncStatus></preferences></request>";
        std::vector<host::Envelope> answers;
        agent.receive(request, answers, run.ctx);
        return answers;
    };
    std::vector<host::Envelope> off = sync("OFF");
    ASSERT_EQ(off.size(), 2u);  // the answer, then the push of the fonts that left
    EXPECT_NE(off[1].payload.find("<status>deactivated</status>"), std::string::npos);
    // The faces are expected to stay known to the agent with a new status, and just their files
    // leave the desktop.
    EXPECT_EQ(familyOf(agent, "DejaVu Sans Mono", "deactivated"), "dejavusansmono-bold=ok dejavusansmono=ok ");
    EXPECT_EQ(fcList("DejaVuSansMono"), "");
    // This family was never added, so it counts as deactivated from the start; the line shows that
    // switching sync did not touch it.
    EXPECT_EQ(familyOf(agent, "DejaVu Sans", "deactivated"), "dejavusans-bold=ok dejavusans=ok ");

    std::vector<host::Envelope> on = sync("ON");
    ASSERT_EQ(on.size(), 2u);
    // Switching on only starts the work again: the faces wait as downloading until progress() is
    // called, and are listed by fontconfig after that.
    EXPECT_EQ(familyOf(agent, "DejaVu Sans Mono", "downloading"), "dejavusansmono-bold=ok dejavusansmono=ok ");
    ASSERT_TRUE(agent.progress(0, pushes, error, run.ctx));
    EXPECT_NE(fcList("DejaVuSansMono").find(place.target.string()), std::string::npos);
}

TEST(FontActivation, WhatARunThatDidNotEndLeftIsRemovedAtStartAndOthersFilesKept) {
    FontPlace place;
    REQUIRE_FIXTURE(place);
    // Made by hand, because the leftovers must be there before the agent first sees the folder.
    fs::create_directories(place.target);
    // A real font and not a dummy, so that fontconfig would list DejaVuSans if the agent left it
    // in place. The name begins with fontspanel-, unlike my-own.ttf below, which has to survive.
    fs::copy_file(place.library / "DejaVuSans.ttf", place.target / "fontspanel-dejavusans-0badf00d.ttf");
    e2e::writeFile(place.target / ".fontspanel-dejavusans-0badf00d.ttf.4242.tmp", "half a font");
    fs::copy_file(place.library / "DejaVuSerif.ttf", place.target / "my-own.ttf");
    host::SyncAgent agent;
    std::vector<std::string> lines;
    std::string error;
    ASSERT_TRUE(agent.loadFolder(place.library, place.target, lines, error)) << error;
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    EXPECT_NE(all.find("removed " + (place.target / "fontspanel-dejavusans-0badf00d.ttf").string()), std::string::npos)
        << all;
    EXPECT_NE(all.find(".4242.tmp, left by a run"), std::string::npos) << all;
    EXPECT_EQ(fcList("DejaVuSans"), "");
    EXPECT_TRUE(fs::exists(place.target / "my-own.ttf"));
    // The iterator also returns names starting with a dot, so a count of one proves that the
    // temporary file is gone too and that my-own.ttf is all that is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(place.target), fs::directory_iterator()), 1);
}

TEST(FontFolderHost, APanelSessionActivatesRealFontsAndLeavesNothingBehind) {
    FontPlace place;
    REQUIRE_FIXTURE(place);
    e2e::writeFile(place.library / "broken.ttf", "no font");
    // A link to the very folder it lies in, the shortest possible loop.
    fs::create_directory_symlink(".", place.library / "again");
    e2e::HostFolder folder;
    // Adds one of the three families and waits for the panel to show it; the row for DejaVu Serif
    // must stay absent, because being in the folder does not put a family on the list.
    const fs::path scenario = folder.scenario("fonts.scn",
                                              "ui-init\nvesker-launched\nsign-in\nuser-context panel-enabled=true\n"
                                              "agent add-family \"DejaVu Sans Mono\"\nagent progress\n"
                                              "wait-ui screen=SyncedScreen timeout=10000\nexpect row \"DejaVu Sans Mono\" activated\n"
                                              "expect row \"DejaVu Serif\" absent\n");
    const e2e::HostRun run = folder.run({"--font-folder", place.library.string(), scenario.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("broken.ttf: not a font FreeType can read"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("again: leads to"), std::string::npos) << run.out;
    // broken.ttf counts as a file but yields no face, so there are 7 files and 6 faces. Following
    // the link would have raised both numbers.
    EXPECT_NE(run.out.find("6 faces of 3 families in 7 files"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("activated DejaVu Sans Mono Bold"), std::string::npos) << run.out;
    // Here the folder itself must be gone after the run, whereas removing families from a living
    // agent leaves it empty. The environment set by FontPlace is still in force at this point.
    EXPECT_FALSE(fs::exists(place.target)) << "the session's fonts stay on the desktop";
}

}  // namespace
