// SPDX-License-Identifier: MIT
// The panel's status for one signed-in session: every member with its start
// value, written once here. Signing out puts all of them back with reset();
// what outlives a sign-out (whether the agent runs, the request GUID, the
// locale and the localized texts) is kept by the manager beside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

#include "base/named_lock.h"
#include "base/text.h"
#include "fonts/fonts_parser.h"
#include "messaging/message_record.h"
#include "panel/panel_state.h"

// The plain members are guarded by MessengerLock; the atomic ones are shared
// with the worker, which reads uiUpdatesAllowed without the lock.

// An atomic that copies by value, so that a whole session can be assigned.
// Flags and numbers the worker's updateUI shares with the handlers are these.
template <typename T>
struct SharedValue : std::atomic<T> {
    using std::atomic<T>::atomic;
    using std::atomic<T>::operator=;
    SharedValue(const SharedValue& other) : std::atomic<T>(other.load()) {}
    SharedValue& operator=(const SharedValue& other) {
        this->store(other.load());
        return *this;
    }
};

// A set request of an outside process that waits for the sync agent's answer.
struct PendingExternalRequest {
    Text value;  // "ON" or "OFF"
    MessageRecord record;
};

struct PanelSession {
    // Screens and what decides them.
    SharedValue<PanelState> panelState{PanelState::Waiting};
    SharedValue<PanelState> previousState{PanelState::Waiting};
    SharedValue<bool> panelHasFocus{false};
    SharedValue<bool> isSyncOff{true};
    SharedValue<bool> isWaiting{true};
    SharedValue<bool> isPanelEnabled{true};
    SharedValue<bool> isInitSent{false};
    SharedValue<int32_t> defaultFontSync{kDefaultSyncUndecided};
    bool fontsInfoReceived GUARDED_BY(messengerRole) = false;
    bool isSignedIn GUARDED_BY(messengerRole) = false;
    bool isPanelFrozen GUARDED_BY(messengerRole) = false;
    bool userContextReceived GUARDED_BY(messengerRole) = false;
    bool firstUserContextPending GUARDED_BY(messengerRole) = true;
    bool lastPanelHidden GUARDED_BY(messengerRole) = false;
    std::set<Text> uiInstances GUARDED_BY(messengerRole);

    // The sync agent conversation.
    SharedValue<bool> prefsRequestPending{false};
    SharedValue<bool> refreshPending{false};
    SharedValue<ParseResult> lastParseResult{ParseResult::NoneYet};
    SharedValue<bool> modelChanged{false};

    // The worker holds user-interface updates back while this is false.
    SharedValue<bool> uiUpdatesAllowed{true};

    // Links: the one a network retry repeats, and the proxy credentials.
    LastURLClicked lastURLClicked GUARDED_BY(messengerRole) = LastURLClicked::None;
    Text lastFamilyURL GUARDED_BY(messengerRole);
    Text lastErrorInfoURL GUARDED_BY(messengerRole);
    Text proxyUser GUARDED_BY(messengerRole);
    Text proxyPassword GUARDED_BY(messengerRole);  // never logged

    // Set requests of outside processes, by their request id.
    std::map<Text, PendingExternalRequest> pendingExternalRequests GUARDED_BY(messengerRole);

    // Every member back to its start value.
    void reset() REQUIRES(messengerRole) { *this = PanelSession(); }
};
