// SPDX-License-Identifier: MIT
// fontspanel-host's command line: --opt=value beside --opt value, options that
// take no value refusing one, "--" ending the options, --help and --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host_run.h"

namespace e2e {
namespace {

constexpr int kBadInput = 2;

TEST(HostCommandLine, TakesAValueInEitherFormAndRefusesMalformedOptions) {
    HostFolder folder;
    const std::string scenario = folder.scenario("s.scn", "ui-init\n").string();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string inErr;  // part of what stderr must say
    };
    // The two log-level rows prove that both spellings reach the same setting, because log lines
    // then show in stderr. An empty value after the equals sign is a value and is refused as not a
    // number, while --locale at the end has none. --tick must not be taken as short for --tick-ms.
    const Case cases[] = {
        {{"--log-level=1", scenario}, 0, "  log "},
        {{"--log-level", "1", scenario}, 0, "  log "},
        {{"--tick-ms=abc", scenario}, kBadInput, "--tick-ms: takes a number"},
        {{"--tick-ms=", scenario}, kBadInput, "--tick-ms: takes a number"},
        {{"--verbose=yes", scenario}, kBadInput, "--verbose takes no value"},
        {{"--locale"}, kBadInput, "--locale needs a value"},
        {{"--tick", scenario}, kBadInput, "unknown option --tick"},
        {{"--serve=nowhere", scenario}, kBadInput, "--serve: "},
        // After "--" a word that looks like an option is a scenario file.
        {{"--", "--verbose"}, kBadInput, "--verbose: cannot open"},
    };
    for (const Case& c : cases) {
        const HostRun run = folder.run(c.args);
        // Joins the arguments to name the failing case, in place of a SCOPED_TRACE.
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(run.exitCode, c.exitCode) << line << "\n" << run.err;
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << line << "\n" << run.err;
    }
}

TEST(HostCommandLine, HelpListsTheOptionsAndNamesTheDocumentation) {
    HostFolder folder;
    const HostRun run = folder.run({"--help"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* option : {"--tick-ms N", "--serve [ADDR:PORT]", "--version", "--option=VALUE"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    // The leading line break ties the label to the start of a line, so the word inside a help text
    // does not match.
    const std::string label = "\nDocumentation: ";
    const std::size_t at = run.out.find(label);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::size_t from = at + label.size();
    // Takes the rest of that line. If no line break follows, find returns npos and the length
    // becomes huge, which substr cuts to the end of the text.
    const std::string path = run.out.substr(from, run.out.find('\n', from) - from);
    // The path printed must exist on the machine that runs the test, not merely look like a path.
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST(HostCommandLine, VersionNamesTheProjectVersion) {
    HostFolder folder;
    const HostRun run = folder.run({"--version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string name = "fontspanel-host (fontspanel) ";
    ASSERT_TRUE(run.out.starts_with(name)) << run.out;
    // What is left of the first line after the name, such as 1.2.3.
    const std::string version = run.out.substr(name.size(), run.out.find('\n') - name.size());
    // Two dots mean three parts, as in 1.2.3.
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
    // The empty() check is needed because find_first_not_of also returns npos for an empty text.
    EXPECT_TRUE(!version.empty() && version.find_first_not_of("0123456789.") == std::string::npos) << version;
}

}  // namespace
}  // namespace e2e
