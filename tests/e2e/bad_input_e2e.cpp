// SPDX-License-Identifier: MIT
// What fontspanel-host does with bad input: a library that does not load or
// lacks an export, a scenario with errors, corrupt preference, dictionary and
// font library files. Each must be named with its line in a clear message,
// end the run with status 2, and leave every stored file as it was.
#include <gtest/gtest.h>

#include <functional>

#include "host_run.h"

namespace e2e {
namespace {

constexpr int kBadInput = 2;

const char* const kCorruptPrefs =
    "<?xml version=\"1.0\"?>\n"
    "<prefs>\n"
    "  <pref appID=\"com.tarnis.vel.fonts\" key=\"fontSync\" global=\"true\">OFF</pref>\n"
    "  <pref appID=\"com.tarnis.vel.notifications\" key=\n"
    "</prefs>\n";

struct BadInput {
    const char* name;
    // Prepares the folder; returns the extra arguments of the run.
    std::function<std::vector<std::string>(const HostFolder&)> prepare;
    // Searched for as a substring, so the folder's changing path in front of the file name does
    // not matter.
    std::string expectedMessage;  // part of what stderr must say
};

// Adds a scenario that is valid by itself, so the run can only fail on what the case put into args
// or into the folder. args is taken by value because it is extended and returned.
std::vector<std::string> withScenario(const HostFolder& folder, std::vector<std::string> args) {
    args.push_back(folder.scenario("s.scn", "ui-init\n").string());
    return args;
}

TEST(HostBadInput, IsReportedWithItsFileAndLineAndStopsTheRun) {
    const BadInput cases[] = {
        {"library that does not load",
         [](const HostFolder& f) {
             // Nothing creates missing.so, so the path is valid in form but leads to no file.
             return withScenario(f, {"--library", (f.path() / "missing.so").string()});
         },
         "cannot load the panel library"},
        {"library that does not load, with steps before the panel starts that would change the store",
         [](const HostFolder& f) {
             std::filesystem::create_directories(f.stateDir());
             writeFile(
                 f.stateDir() / "prefs.xml",
                 "<prefs><pref appID=\"com.tarnis.vel.fonts\" key=\"fontSync\" global=\"true\">OFF</pref></prefs>\n");
             // The first two steps would alter prefs.xml if they ran. The library's failure has to
             // stop the run before them, which the comparison of prefs.xml before and after the
             // run checks.
             return std::vector<std::string>{
                 "--library", (f.path() / "missing.so").string(),
                 f.scenario("s.scn", "pref-clear com.tarnis.vel.fonts fontSync\npref a b c\nui-init\n").string()};
         },
         "cannot load the panel library"},
        {"library without an export",
         [](const HostFolder& f) {
             // This library can be loaded, unlike the one above, so the run gets as far as looking
             // up the exports.
             return withScenario(f, {"--library", FONTSPANEL_PARTIAL_PLUGIN});
         },
         "has no export 'processMessage'"},
        {"scenario step with a missing argument",
         [](const HostFolder& f) {
             return std::vector<std::string>{f.scenario("bad.scn", "ui-init\n# comment\nclick\n").string()};
         },
         "bad.scn:3: wrong number of arguments"},
        {"scenario with an unknown step",
         [](const HostFolder& f) {
             return std::vector<std::string>{f.scenario("bad.scn", "ui-init\nwiggle\n").string()};
         },
         "bad.scn:2: unknown step \"wiggle\""},
        {"scenario with an unclosed quote",
         [](const HostFolder& f) {
             return std::vector<std::string>{
                 f.scenario("bad.scn", "click fontFamilyNameClick family=\"Marlow\n").string()};
         },
         "bad.scn:1: unclosed quote"},
        {"show-view with a value other than 1 or 0",
         [](const HostFolder& f) {
             return std::vector<std::string>{f.scenario("bad.scn", "ui-init\nshow-view 2\n").string()};
         },
         "bad.scn:2: \"2\" is not one of 1|0"},
        {"preference-tab action the panel does not know",
         [](const HostFolder& f) {
             // The first argument is what gets refused, so the message quotes it and lists the
             // accepted names; the second argument, false, plays no part.
             return std::vector<std::string>{
                 f.scenario("bad.scn", "ui-init\npref-ui ShowTrayNotifications false\n").string()};
         },
         "bad.scn:2: \"ShowTrayNotifications\" is not one of SyncOn|fontShowOsNotification|fontShowHomeFeed"},
        {"corrupt preference file",
         [](const HostFolder& f) {
             std::filesystem::create_directories(f.stateDir());
             writeFile(f.stateDir() / "prefs.xml", kCorruptPrefs);
             return withScenario(f, {});
         },
         "prefs.xml:5:"},
        {"dictionary line without a text",
         [](const HostFolder& f) {
             // The damage is done to a copy, and --resources points the run to it.
             const auto resources = f.copyResources();
             const auto dictionary = resources / "FontsPanel" / "resource" / "Dictionary" / "de_DE.dict";
             writeFile(dictionary, "# one good line, then a broken one\n$$$/VELX/FontsPanel/Retry=Erneut\nRetry\n");
             return withScenario(f, {"--resources", resources.string()});
         },
         "de_DE.dict:3: expected KEY=TEXT"},
        {"font library with an unknown status",
         [](const HostFolder& f) {
             const auto library = f.path() / "fonts.xml";
             writeFile(library,
                       "<fontLibrary>\n<family name=\"A\">\n<font id=\"a\" variation=\"R\" status=\"gone\"/>\n"
                       "</family>\n</fontLibrary>\n");
             return withScenario(f, {"--font-library", library.string()});
         },
         "fonts.xml:3: unknown status gone"},
        {"font folder that is not a folder",
         [](const HostFolder& f) {
             // An existing regular file, so the run must tell a wrong kind of path from a missing
             // one.
             writeFile(f.path() / "fonts.ttf", "");
             return withScenario(f, {"--font-folder", (f.path() / "fonts.ttf").string()});
         },
         "fonts.ttf: not a folder"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new folder, so no stored file of one case can influence the next.
        HostFolder folder;
        const auto args = c.prepare(folder);
        // Read after prepare(), which may have written the file, and before the run, so any
        // difference found later was made by the run.
        const std::string prefsBefore = readFile(folder.stateDir() / "prefs.xml");
        const HostRun run = folder.run(args);
        EXPECT_EQ(run.exitCode, kBadInput) << run.out << run.err;
        EXPECT_NE(run.err.find(c.expectedMessage), std::string::npos) << run.err;
        EXPECT_EQ(readFile(folder.stateDir() / "prefs.xml"), prefsBefore) << "a stored file changed";
        EXPECT_TRUE(run.messages("Init", "to-library").empty()) << "nothing may reach the panel";
    }
}

TEST(HostBadInput, ACorruptPreferenceFileIsMovedAsideOnlyWhenAskedTo) {
    HostFolder folder;
    std::filesystem::create_directories(folder.stateDir());
    writeFile(folder.stateDir() / "prefs.xml", kCorruptPrefs);
    // Both runs use the same scenario and folder, so the option is the one thing that differs
    // between them.
    const auto scenario = folder.scenario("s.scn", "ui-init\n").string();

    const HostRun refused = folder.run({scenario});
    EXPECT_EQ(refused.exitCode, kBadInput);
    EXPECT_NE(refused.err.find("--reset-prefs"), std::string::npos) << "the message says how to go on";

    // Works on the same corrupt file, which the refused run had to leave in place.
    const HostRun reset = folder.run({"--reset-prefs", scenario});
    ASSERT_EQ(reset.exitCode, 0) << reset.out << reset.err;
    // Compared with the full text, so the file must have been moved or copied whole, without any
    // repair.
    EXPECT_EQ(readFile(folder.stateDir() / "prefs.xml.corrupt"), kCorruptPrefs) << "the old content is kept";
    EXPECT_FALSE(std::filesystem::exists(folder.stateDir() / "prefs.xml")) << "nothing was stored in this session";
}

}  // namespace
}  // namespace e2e
