// SPDX-License-Identifier: MIT
// The message catalogue for container authors (docs/messages.md) against the
// message table: every message with a handler has its entry, and every entry
// of a message to the library names one. That the registration binds exactly
// the table is the manager's own test.
#include "support/message_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "messaging/panel_messages.h"
#include "support/panel_fixture.h"

namespace {

class MessageCatalogueTest : public PanelTest {};

TEST_F(MessageCatalogueTest, ListsExactlyTheMessagesOfTheTableThatHaveAHandler) {
    std::set<std::string> handled;
    for (const PanelMessage& m : panel_messages::kAll)
        if (m.kind != HandlerKind::None) handled.insert(u8(Text(m.name)));

    const catalogue::Names names = catalogue::read(FONTSPANEL_SOURCE_DIR "/docs/messages.md");
    ASSERT_FALSE(names.toLibrary.empty()) << "no entries under \"## Messages to the library\"";
    for (const std::string& name : handled)
        EXPECT_TRUE(names.toLibrary.count(name)) << name << " has a handler but no entry in docs/messages.md";
    for (const std::string& name : names.toLibrary)
        EXPECT_TRUE(handled.count(name)) << "docs/messages.md lists " << name << ", which the library does not handle";
}

}  // namespace
