// SPDX-License-Identifier: MIT
// The message catalogue for container authors (docs/messages.md) against the
// handler tables: every name the panel registers has its entry, and every
// entry of a message to the library names a registered handler.
#include "support/message_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "messaging/process_message_manager.h"
#include "support/panel_fixture.h"

namespace {

class MessageCatalogueTest : public PanelTest {};

TEST_F(MessageCatalogueTest, ListsExactlyTheRegisteredNames) {
    start();
    std::set<std::string> registered;
    for (const auto& [name, entry] : payloadHandlerTable()) registered.insert(u8(name));
    for (const auto& [name, entry] : recordHandlerTable()) registered.insert(u8(name));
    ASSERT_FALSE(registered.empty());

    const catalogue::Names names = catalogue::read(FONTSPANEL_SOURCE_DIR "/docs/messages.md");
    ASSERT_FALSE(names.toLibrary.empty()) << "no entries under \"## Messages to the library\"";
    for (const std::string& name : registered)
        EXPECT_TRUE(names.toLibrary.count(name)) << name << " is registered but has no entry in docs/messages.md";
    for (const std::string& name : names.toLibrary)
        EXPECT_TRUE(registered.count(name))
            << "docs/messages.md lists " << name << ", which the library does not handle";
}

}  // namespace
