// SPDX-License-Identifier: MIT
// UpdateSignal: the one flag on the panel's update path. The path, whole:
//
//   1. the sync agent's answers and pushes (AgentChannel, actions/) change the
//      font model under MessengerLock, and only then raise() the signal: an
//      update that ran before the change would miss it;
//   2. the worker (WorkerThread, plugin/) wakes every tick and, while updates
//      are allowed, take()s the signal;
//   3. when it was raised, the worker runs PanelController::updateUI, which
//      takes MessengerLock, decides the screen (SWITCH_SCREEN when it
//      changed) and sends the changed families' rows (UPDATE_SYNCED_SCREEN)
//      and the notification icon to the panel; a stop request of the worker
//      ends the rows unsent, their families still changed;
//   4. an update that fails raises the signal again for the next tick.
//
// The signal is taken before the update runs, so news raised while updateUI
// works stays raised for the next tick instead of being wiped by it.
#pragma once

#include <atomic>

class UpdateSignal {
public:
    void raise() { raised_ = true; }
    // True, and lowered, when it was raised.
    [[nodiscard]] bool take() { return raised_.exchange(false); }
    [[nodiscard]] bool raised() const { return raised_.load(); }
    // Tests: forget a raise without running an update.
    void lower() { raised_ = false; }

private:
    std::atomic<bool> raised_{false};
};
