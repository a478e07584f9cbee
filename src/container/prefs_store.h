// SPDX-License-Identifier: MIT
// Reads and writes of the user's preferences in the container's preference store.
#pragma once

#include "base/text.h"
#include "messaging/process_message_manager.h"

struct PrefsData {
    bool fontSyncOn = false;
    bool showTrayNotifications = false;
};

class PrefsStore {
public:
    explicit PrefsStore(ProcessMessageManager& messenger) : messenger_(messenger) {}

    // The stored value, else the default the store was given; "Failed" when no request can be made.
    Text GetPrefValue(const Text& domain, const Text& key, const Text& defaultValue, bool global);
    Text SetPrefValue(const Text& domain, const Text& key, const Text& value, bool global);
    // Sync is on unless stored as off; tray notifications are on unless stored as off.
    [[nodiscard]] PrefsData GetPrefsData();

private:
    ProcessMessageManager& messenger_;
};
