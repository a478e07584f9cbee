// SPDX-License-Identifier: MIT
// The panel's states, the links it remembers for a retry, and the fixed
// request identifiers of its own preference requests to the sync agent.
#pragma once

#include <cstdint>

// The screen the panel shows; the numbers are what the log lines print.
enum class PanelState : int32_t {
    Waiting = 0,
    Welcome = 1,
    Synced = 2,
    SyncOff = 3,
    DefaultSyncOff = 4,
};

// The link operation a network retry repeats.
enum class LastURLClicked : int32_t { Browse, GetMore, Manage, FamilyPage, ErrorDialogInfo, Footer, None };

inline constexpr const char16_t* kSyncOnRequestId = u"1111-9831-5716-1234";
inline constexpr const char16_t* kSyncOffRequestId = u"0000-5716-9831-4321";
inline constexpr const char16_t* kOfflineModeRequestId = u"0000-1111-9831-4321";

// defaultFontSync values.
inline constexpr int32_t kDefaultSyncOff = 1;
inline constexpr int32_t kDefaultSyncOn = 0;
inline constexpr int32_t kDefaultSyncUndecided = 9999;
