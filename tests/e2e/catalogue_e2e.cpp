// SPDX-License-Identifier: MIT
// The message catalogue for container authors (docs/messages.md) against
// what really travels: the shipped scenarios and one that reaches the
// remaining corners run through the built library, and every name in their
// transcripts, in either direction, has its entry.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "../support/message_catalogue.h"
#include "host_run.h"

namespace e2e {
namespace {

// What the shipped scenarios leave out: the preferences tab's metadata,
// outside requests that change sync, a masked panel, a refresh, freezing,
// the no-internet retry, a view quitting and the agent stopping.
const char* const kCorners =
    "prefs-metadata\n"
    "periodic-refresh\n"
    "freeze\n"
    "unfreeze\n"
    "external-set widget set-1 off\n"
    "wait-ui screen=SyncOffScreen\n"
    "external-set widget set-2 off\n"
    "no-internet-retry\n"
    "user-context panel-enabled=false\n"
    "ui-quit\n"
    "vesker-terminated\n";

TEST(MessageCatalogue, ListsEveryMessageOfTheScriptedSessions) {
    const catalogue::Names names = catalogue::read(FONTSPANEL_SOURCE_DIR "/docs/messages.md");
    ASSERT_FALSE(names.toLibrary.empty());
    ASSERT_FALSE(names.fromLibrary.empty());

    HostFolder folder;
    const std::string scenarios = std::string(FONTSPANEL_HOST_RESOURCE_DIR) + "/scenarios/";
    const std::vector<std::string> files = {scenarios + "session.scn", scenarios + "german.scn",
                                            scenarios + "start-sync.scn",
                                            folder.scenario("corners.scn", std::string(kSignedInPrefix) + kCorners)};
    // Name -> the scenario that first showed it, for the failure message.
    std::map<std::string, std::string> sent, received;
    for (const std::string& file : files) {
        const HostRun run = folder.run({file});
        ASSERT_EQ(run.exitCode, 0) << file << "\n" << run.out << run.err;
        ASSERT_TRUE(run.hasTranscript) << file;
        for (const pugi::xml_node& m : run.transcript.child("transcript").children("message")) {
            const std::string direction = m.attribute("direction").value();
            auto& into = direction == "from-library" ? sent : received;
            into.emplace(m.attribute("name").value(), file);
        }
    }
    EXPECT_TRUE(sent.count("tnsproduct.fonts.setGlyphOnFontsSyncStatusResponse")) << "the corners were not reached";
    for (const auto& [name, file] : sent)
        EXPECT_TRUE(names.fromLibrary.count(name))
            << "the library sent " << name << " (" << file << "); no entry under \"Messages from the library\"";
    for (const auto& [name, file] : received)
        EXPECT_TRUE(names.toLibrary.count(name))
            << "the container delivered " << name << " (" << file << "); no entry under \"Messages to the library\"";
}

}  // namespace
}  // namespace e2e
