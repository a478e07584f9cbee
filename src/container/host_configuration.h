// SPDX-License-Identifier: MIT
// The container's local configuration file and its link redirections.
#pragma once

#include <map>

#include "base/text.h"
#include "messaging/process_message_manager.h"

class HostConfiguration {
public:
    HostConfiguration(const CallbackBlock* callbacks, Text sourceID, Text sourceVersion, Text sourceInstanceID,
                      Text targetID, Text targetVersion, Text appID);

    Text& sendRequest(const Text& message, const Text& payload, Text& reply);
    // Asks for the file's path and loads its redirections; false when either fails.
    [[nodiscard]] bool load();
    // The address to open: full-address, scheme-and-host, then host-only rules.
    [[nodiscard]] Text redirectURL(const Text& address) const;

    [[nodiscard]] const std::map<Text, Text>& redirections() const { return redirections_; }

private:
    const CallbackBlock* callbacks_;
    Text sourceID_;
    Text sourceVersion_;
    Text sourceInstanceID_;
    Text targetID_;
    Text targetVersion_;
    Text appID_;
    std::map<Text, Text> redirections_;
};
