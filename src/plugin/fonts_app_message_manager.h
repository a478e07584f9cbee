// SPDX-License-Identifier: MIT
// FontsAppMessageManager: the Fonts panel's message manager. It owns the
// panel's state and the components that act on it, registers the handler of
// every message name, and runs the start-up. The components, each in the
// folder of its subsystem, are built with references to just what they need.
//
// Threads: every handler runs on the container's thread with MessengerLock
// held (the registration wrapper takes it, except for "ShuttingDown", which
// must not hold it while it waits for the worker). The worker thread runs
// updateUI under the same lock. Flags and numbers that updateUI shares with
// the handlers are atomic as well, so no reader ever sees a torn value.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "actions/agent_channel.h"
#include "actions/error_dialog.h"
#include "actions/external_requests.h"
#include "actions/links.h"
#include "actions/session_events.h"
#include "actions/sync_actions.h"
#include "actions/user_context.h"
#include "actions/user_interface.h"
#include "base/named_lock.h"
#include "base/settings.h"
#include "base/text.h"
#include "container/container_client.h"
#include "container/host_configuration.h"
#include "container/panel_analytics.h"
#include "container/prefs_store.h"
#include "fonts/font_family.h"
#include "localization/localization.h"
#include "localization/localized_texts.h"
#include "messaging/command_center_client.h"
#include "messaging/message_record.h"
#include "messaging/process_message_manager.h"
#include "panel/agent_requests.h"
#include "panel/panel_context.h"
#include "panel/panel_controller.h"
#include "panel/panel_session.h"
#include "panel/update_signal.h"
#include "plugin/worker_thread.h"
#include "prefs/prefs_tab.h"

class FontsAppMessageManager : public ProcessMessageManager {
public:
    explicit FontsAppMessageManager(Settings settings = Settings::fromEnvironment());
    ~FontsAppMessageManager() override;

    // The process-wide panel behind the exports, created once on first use.
    static FontsAppMessageManager& instance();

    // Base initialize, worker start, handler registration, start-up messages.
    // Returns 0. While a session runs (until "ShuttingDown") a second call
    // changes nothing and logs a warning.
    int32_t initialize(const Text& startupXml, const HostCallbacks& callbacks) override;
    // Stops the worker (the caller then reaps it) and clears the instance table.
    int32_t finalize(const Text& argument) override;
    // From initialize to "ShuttingDown": while true, initialize changes nothing.
    [[nodiscard]] bool running() const { return started_; }
    // Joins a worker whose stop was requested, unless this thread holds
    // MessengerLock (the worker may be waiting for it).
    void reapWorker();

    [[nodiscard]] const Settings& settings() const { return settings_; }

    // Handler: stops the worker.
    MessageReply ShuttingDown(TextRef payload);

private:
    Settings settings_;
    std::atomic<bool> started_{false};  // from initialize to "ShuttingDown"

public:
    // ---- State --------------------------------------------------------------
    NamedLock MessengerLock;
    PanelSession session;
    // Kept across sign-out.
    bool isVeskerLaunched GUARDED_BY(messengerRole) = false;
    Text requestId GUARDED_BY(messengerRole);  // GUID made by the first fonts request, kept for the library's life
    Text locale GUARDED_BY(messengerRole);
    LocalizedTexts texts GUARDED_BY(messengerRole);
    // The user's synced fonts, handed to the components that read or change them.
    FontModel model GUARDED_BY(messengerRole);
    // The agent's answers raise it, the worker takes it (panel/update_signal.h).
    UpdateSignal updateSignal;

    // ---- Services: the clients initialize makes, reached through one context --
    PanelContext context;

    // ---- Components, each after what it uses ---------------------------------
    // Those only the handler table reaches are private; the order of the
    // members is their order of construction, whatever their access.
    PrefsStore prefsStore;
    PanelAnalytics analytics;
    Localization localization;
    AgentRequests agentRequests;
    PanelController controller;
    Links links;
    SyncActions sync;
    ErrorDialog errorDialog;

private:
    ExternalRequests externalRequests;

public:
    UserContext userContext;
    AgentChannel agent;

private:
    SessionEvents sessionEvents;

public:
    UserInterface ui;

private:
    PrefsTab prefsTab;

public:
    // Runs the controller's updateUI; made last, stopped first.
    std::unique_ptr<WorkerThread> workerThread;

private:
    // initialize's work once the guard has let it through.
    int32_t startSession(const Text& startupXml, const HostCallbacks& callbacks);
    void registerHandlers();
    void sendStartupRegistrations();
};
