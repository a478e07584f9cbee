// SPDX-License-Identifier: MIT
// The container's notification icon request document.
#pragma once

#include <cstdint>

#include "base/text.h"

struct NotificationIconData {
    int32_t iconType = 5;  // 0 sync, 1 syncerror, 2 badge, 3 syncpaused, 4 offline, else normal
    bool showCount = false;
    int32_t count = 0;
};

// "sync", "syncerror", "badge", "syncpaused", "offline", or "normal" for any other value.
[[nodiscard]] Text notificationIconName(int32_t iconType);

// The <NotificationIconData> payload; empty when the document cannot be built.
[[nodiscard]] Text buildNotificationIconDocument(const NotificationIconData& data);
