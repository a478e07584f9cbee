// SPDX-License-Identifier: MIT
// Sends to the command centre: always as this client, always asynchronous.
#include "messaging/command_center_client.h"

#include <utility>

#include "messaging/message_record.h"
#include "messaging/parties.h"

// Keeps the pointer, not a copy, so the block must outlive this client; the send callback is read
// from it at each send.
CommandCenterClient::CommandCenterClient(const CallbackBlock* callbacks, Text sourceID, Text sourceVersion,
                                         Text sourceInstanceID)
    : callbacks_(callbacks),
      sourceID_(std::move(sourceID)),
      sourceVersion_(std::move(sourceVersion)),
      sourceInstanceID_(std::move(sourceInstanceID)) {}

// The reply is dropped, so true means only that the name was not empty, not that the message
// arrived.
bool CommandCenterClient::sendToCommandCenter(const Text& message, const Text& payload, const Text& targetID,
                                              const Text& targetVersion, const Text& targetInstanceID) {
    if (message.empty()) return false;
    const Sender self{sourceID_, sourceVersion_, sourceInstanceID_};
    const MessageRecord record =
        outgoingRecord({u"CmdCtr", targetID, targetVersion, targetInstanceID}, message, payload, 1, &self);
    (void)sendThroughBlock(callbacks_, record);
    return true;
}

// Names the agent by id alone: type "CmdCtr", id "VESK", with version and instance left empty.
bool CommandCenterClient::sendToSyncAgent(const Text& message, const Text& payload) {
    return sendToCommandCenter(message, payload, parties::kSyncAgentID, {}, {});
}
