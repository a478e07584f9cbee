// SPDX-License-Identifier: MIT
// The scenario language of fontspanel-host as a new user meets it: every
// mistake of a file reported at once, the signed-out state that can be
// expected, and the trace naming files as the user would.
#include <gtest/gtest.h>

#include <algorithm>

#include "host_run.h"

namespace e2e {
namespace {

// The lines of text that contain what.
std::vector<std::string> linesWith(const std::string& text, const std::string& what) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (line.find(what) != std::string::npos) found.push_back(line);
        at = end + 1;
    }
    return found;
}

TEST(HostScenario, EveryMistakeOfEveryFileIsReportedBeforeAnythingRuns) {
    HostFolder folder;
    const auto first = folder.scenario("first.scn",
                                       "ui-init\n"
                                       "show-view 2\n"  // 2
                                       "vesker-launched\n"
                                       "pref-ui ShowTrayNotifications no\n"  // 4
                                       "# a comment between\n"
                                       "wiggle\n"   // 6
                                       "click\n");  // 7
    const auto second = folder.scenario("second.scn", "expect screen\nui-init\n");
    const HostRun run = folder.run({first.string(), second.string()});
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    const auto reported = linesWith(run.err, ".scn:");
    ASSERT_EQ(reported.size(), 5u) << run.err;
    const char* const expected[] = {
        "first.scn:2: ", "first.scn:4: ", "first.scn:6: ", "first.scn:7: ", "second.scn:1: "};
    for (std::size_t i = 0; i < reported.size(); ++i) EXPECT_NE(reported[i].find(expected[i]), std::string::npos);
    EXPECT_FALSE(run.hasTranscript && !run.messages("Init", "to-library").empty()) << "nothing may reach the panel";
}

TEST(HostScenario, TheSignedOutStateCanBeExpected) {
    const struct {
        const char* name;
        const char* steps;  // after the signed-in prefix
        int exitCode;
        const char* failure;  // part of the failure line, when one is expected
    } cases[] = {
        {"after SIGNOUT", "sign-out\nexpect signed-out\n", 0, nullptr},
        {"the last screen is gone after SIGNOUT", "sign-out\nexpect screen SyncedScreen\n", 1,
         "the user interface is signed out, expected SyncedScreen"},
        {"signed in", "expect signed-out\n", 1, "is not signed out; it shows \"SyncedScreen\""},
        {"a new INIT ends it", "sign-out\nui-init\nexpect signed-out\n", 1, "is not signed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder folder;
        const HostRun run = folder.run({folder.scenario("s.scn", std::string(kSignedInPrefix) + c.steps).string()});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        if (c.failure) {
            EXPECT_EQ(linesWith(run.out + run.err, c.failure).size(), 1u) << run.out << run.err;
        }
    }
}

TEST(HostScenario, TheTraceNamesScenariosRelativeToTheCurrentFolder) {
    HostFolder folder;
    std::filesystem::create_directories(folder.path() / "work");
    const auto inside = folder.scenario("work/inside.scn", "ui-init\nexpect screen NoSuchScreen\n");
    const auto outside = folder.scenario("outside.scn", "ui-init\n");
    const HostRun run = folder.run({inside.string(), outside.string()}, 60, folder.path() / "work");
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(linesWith(run.out, "== session inside.scn").size(), 1u) << run.out;
    EXPECT_EQ(linesWith(run.out + run.err, "inside.scn:2: FAILED").size(), 1u) << run.out << run.err;
    EXPECT_TRUE(linesWith(run.out + run.err, inside.string()).empty()) << "the full path of a file in the folder";
    // A file outside the current folder keeps the path it was given by.
    EXPECT_EQ(linesWith(run.out, "== session " + outside.string()).size(), 1u) << run.out;
}

}  // namespace
}  // namespace e2e
