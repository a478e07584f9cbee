// SPDX-License-Identifier: MIT
// The client of the container's command centre, which relays messages to
// processes outside the container (the sync agent among them).
#pragma once

#include "base/text.h"
#include "messaging/process_message_manager.h"

// Sends to the command centre, which relays to processes outside the container.
class CommandCenterClient {
public:
    CommandCenterClient(const CallbackBlock* callbacks, Text sourceID, Text sourceVersion, Text sourceInstanceID);

    // False (and nothing sent) for an empty message name.
    bool sendToCommandCenter(const Text& message, const Text& payload, const Text& targetID, const Text& targetVersion,
                             const Text& targetInstanceID);
    // To the sync agent "VESK".
    bool sendToSyncAgent(const Text& message, const Text& payload);

private:
    const CallbackBlock* callbacks_;
    Text sourceID_;
    Text sourceVersion_;
    Text sourceInstanceID_;
};
