// FontsAppMessageManager: the Fonts panel's message manager, owner of all
// panel state. Its members are defined in the files of plugin/ named after
// the subsystem they belong to; this header is the one map of the state.
//
// Threads: every handler runs on the container's thread with MessengerLock
// held (the registration wrapper takes it, except for "ShuttingDown", which
// must not hold it while it waits for the worker). The worker thread runs
// updateUI under the same lock. Flags and numbers that updateUI shares with
// the handlers are atomic as well, so no reader ever sees a torn value.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "base/text.h"
#include "container/analytics_event.h"
#include "container/container_client.h"
#include "container/host_configuration.h"
#include "fonts/font_family.h"
#include "fonts/fonts_parser.h"
#include "messaging/message_record.h"
#include "messaging/process_message_manager.h"
#include "panel/panel_state.h"
#include "plugin/worker_thread.h"

// A re-entrant, process-local lock with a label; no system-wide object is made from the name.
struct NamedLock {
    const char16_t* const name = u"VELX.FONTS.PANEL.BL.MESSENGER.LOCK.ID";
    std::recursive_mutex mutex;
    void lock() {
        mutex.lock();
        held();
    }
    void unlock() {
        if (--depth_ == 0) owner_ = std::thread::id();
        mutex.unlock();
    }
    bool try_lock() {
        if (!mutex.try_lock()) return false;
        held();
        return true;
    }
    // Whether the calling thread holds the lock: it must then not wait for
    // the worker, which may be waiting for the lock.
    [[nodiscard]] bool heldByThisThread() const { return owner_.load() == std::this_thread::get_id(); }

private:
    void held() {
        if (depth_++ == 0) owner_ = std::this_thread::get_id();
    }
    int depth_ = 0;  // changed only by the thread holding the mutex
    std::atomic<std::thread::id> owner_{};
};

struct PrefsData {
    bool fontSyncOn = false;
    bool showTrayNotifications = false;
};

// A set request of an outside process that waits for the sync agent's answer.
struct PendingExternalRequest {
    Text value;  // "ON" or "OFF"
    MessageRecord record;
};

// One text per localization key; "Undefined" when a lookup failed.
struct LocalizedTexts {
    // Panel (loaded on "Init").
    Text installed, retry, syncFailed, others, learnMore, fontsConflict;
    Text noInternetHeader, internetRetry, continueOffline, resumeSync;
    Text mainNotify1, mainNotify2, mainNotify3;
    Text startSyncingDescription, startSyncing;
    Text learnMoreBarDescription, learnMoreBarLink, textOnHeroImage;
    Text browseGlyphOn, welcomeScreenDescription;
    Text syncOffDlgFontSyncOff, syncOffDlgFontSyncOffDesc, syncOffDlgResumeSync;
    Text syncGlyphOn, manageFonts;
    Text fontSyncingOneFont, fontSyncing, tabTitle;
    Text maskDisabledByAdministrator, maskDisabledFontsUnaccessible;
    // Error dialog (loaded on "Init").
    Text erDlgHeading, erDlgSubHeading, erDlgSyncFailHeading, erDlgSyncFailSubHeading, erDlgMoreInfo;
    Text erDlgConflictHeading, erDlgConflictSubHeading, erDlgDone;
    // Preferences tab (loaded on "CreatePrefsView").
    Text prefsNotify, prefsOSNotifications, prefsSyncState, prefsOn, prefsOff, prefsSyncText, prefsSettings;
};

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
    // Joins a worker whose stop was requested, unless this thread holds
    // MessengerLock (plugin/worker_thread.cpp).
    void reapWorker();

    [[nodiscard]] const Settings& settings() const { return settings_; }

    // ---- Handlers (registered by name in initialize) ---------------------
    // state_machine.cpp
    MessageReply Init(const MessageRecord& record);
    // prefs_view.cpp
    MessageReply CreatePrefsView(const Text& payload);
    MessageReply GetPreferencesMetadata(const Text& payload);
    MessageReply ShowingPreferences(const Text& payload);
    MessageReply HandlePrefMessagesFromUI(const Text& payload);
    // ui_events.cpp
    MessageReply ShowView(const Text& payload);
    MessageReply HandleMessagesFromUI(const Text& payload);
    MessageReply freezePanel(const Text& payload);
    MessageReply unFreezePanel(const Text& payload);
    // error_dialog.cpp
    MessageReply ErrorDialogCallBack(const Text& payload);
    // sync_agent_protocol.cpp
    MessageReply RetryFontSyncResponse(const Text& payload);
    MessageReply veskerLaunched(const Text& payload);
    MessageReply veskerTerminated(const Text& payload);
    MessageReply SignInComplete(const Text& payload);
    MessageReply SigningOut(const MessageRecord& record);
    MessageReply OnUIQuit(const MessageRecord& record);
    MessageReply FontsInfoResponse(const Text& payload);
    MessageReply FontsInfoPush(const Text& payload);
    MessageReply UpdatePreferencesResponse(const Text& payload);
    // sync_actions.cpp
    MessageReply NoInternetScrimClick(const Text& payload);
    MessageReply proxyCredentialsUpdated(const Text& payload);
    MessageReply PeriodicRefresh(const Text& payload);
    // worker_thread.cpp
    MessageReply ShuttingDown(const Text& payload);
    // user_context.cpp
    MessageReply UserContextData(const Text& payload);
    // external_requests.cpp
    MessageReply getGlyphOnFontsSyncStatusRequest(const MessageRecord& record);
    MessageReply setGlyphOnFontsSyncStatusRequest(const MessageRecord& record);

    // ---- Preference store (prefs_store.cpp) -------------------------
    Text GetPrefValue(const Text& domain, const Text& key, const Text& defaultValue, bool global);
    Text SetPrefValue(const Text& domain, const Text& key, const Text& value, bool global);
    [[nodiscard]] PrefsData GetPrefsData();

    // ---- Localization (localization.cpp) ----------------------
    [[nodiscard]] Text getLocaleForApplet();
    [[nodiscard]] Text localizeString(const Text& key);
    bool initLocalization();
    bool initErrDlgLocalization();
    bool initPrefsLocalization();
    // appletDIR followed directly by "\resource\Dictionary".
    [[nodiscard]] Text dictionaryPath() const;

    // ---- Font model and sync agent (fonts/) --------------------------------
    // Parses under MessengerLock and raises the model's flags.
    void applyFontsMessage(const Text& text, ParseMode mode);
    // sync_agent_protocol.cpp
    void sendFontsInfoRequest();
    void sendRetryFontSyncRequests(const std::set<Text>& fontIds);
    void sendUpdatePreferencesRequest(const Text& syncStatus, const Text& requestIdText);
    // ui_messages.cpp, rows built by fonts/font_rows.h; called by updateUI with MessengerLock held.
    void sendFontRows(FontFamilyMap& families);

    // ---- Panel state and screens (panel/) ----------------------------------
    // state_machine.cpp
    bool getFontsPanelState();
    void showScreenForState();
    [[nodiscard]] Text getFontsPanelErrorState();
    void updateFontsStateBasedOnPref();
    void handleOfflineMode();
    void resetFlagsOnReload();
    void updateUI();
    // ui_messages.cpp
    [[nodiscard]] Text buildInitData();
    void sendSwitchScreen(const Text& screen);
    // ui_events.cpp: asks the container both questions every time.
    [[nodiscard]] bool isPanelUIHidden();

    // ---- User actions (actions/) -------------------------------------------
    // sync_actions.cpp
    void syncOn();
    void syncOnForExternalProcess(const Text& externalRequestId);
    void syncOff();
    void syncOffForExternalProcess(const Text& externalRequestId);
    void startSyncing();
    void retryAfterNetworkIssue();
    void resetLastURLClickedState();
    // links.cpp
    void openBrowseLink();
    void openGetMoreFontsLink();
    void openManageFontsLink();
    void openFooterLink();
    void openDisabledScreenLearnMoreLink();
    void openFamilyPage(const Text& familyURL);
    // Address without locale; the locale is appended before the jump request.
    void openWithLocale(const Text& address);
    // "true", "false" (proxy credentials required) or " " (empty address).
    Text requestJumpURL(const Text& address);
    // The font service's base URL after the host configuration's redirection.
    [[nodiscard]] Text redirectedBaseURL() const;
    // error_dialog.cpp
    bool handleErrorDialog(const Text& familyName);
    // panel_analytics.cpp
    Text sendAnalyticsEvent(const AnalyticsEvent& event);
    void sendLinkEvent(const char16_t* eventCode);
    void sendStartSyncEvent();
    void sendRetryEvent(const Text& fontId);
    void sendPanelMaskedEvent();
    // external_requests.cpp
    void sendSetResponse(bool success, const Text& externalRequestId, const MessageRecord& request);
    // user_context.cpp
    void updateFontsStateBasedOnAPS();

    // ---- Members ------------------------------------------------------------
    // Panel state (state_machine.cpp)
    std::atomic<int32_t> panelState{Waiting};
    std::atomic<int32_t> previousState{Waiting};
    std::atomic<bool> panelHasFocus{false};
    std::atomic<bool> isSyncOff{true};
    std::atomic<bool> isWaiting{true};
    std::atomic<bool> isPanelEnabled{true};
    std::atomic<bool> isInitSent{false};
    std::atomic<int32_t> defaultFontSync{kDefaultSyncUndecided};
    bool fontsInfoReceived = false;
    bool isSignedIn = false;
    bool isVeskerLaunched = false;
    bool isPanelFrozen = false;
    bool userContextReceived = false;
    bool firstUserContextPending = true;
    bool lastPanelHidden = false;
    std::set<Text> uiInstances;  // guarded by MessengerLock

    // Sync agent conversation (fonts/)
    Text requestId;  // GUID made by the first fonts request, kept for the library's life
    std::atomic<bool> prefsRequestPending{false};
    std::atomic<bool> refreshPending{false};
    std::atomic<int32_t> lastParseResult{4};
    std::atomic<bool> modelChanged{false};

    // Worker (worker_thread.cpp)
    std::atomic<bool> uiUpdatesAllowed{true};
    NamedLock MessengerLock;

    // Localization (localization/)
    Text locale;
    LocalizedTexts texts;

    // Links and proxy (actions/)
    LastURLClicked lastURLClicked = LastURLClicked::None;
    Text lastFamilyURL;
    Text lastErrorInfoURL;
    Text proxyUser;
    Text proxyPassword;  // never logged

    // Outside processes (external_requests.cpp)
    std::map<Text, PendingExternalRequest> pendingExternalRequests;

    // Owned services
    std::unique_ptr<ContainerClient> containerClient;
    std::unique_ptr<CommandCenterClient> commandCenterClient;
    std::unique_ptr<WorkerThread> workerThread;
    std::unique_ptr<HostConfiguration> hostConfiguration;

private:
    // initialize's work once the guard has let it through.
    int32_t startSession(const Text& startupXml, const HostCallbacks& callbacks);
    void registerHandlers();
    void sendStartupRegistrations();
    // Turn sync on/off after the agent's preference answer (sync_agent_protocol.cpp).
    void turnSyncOnAfterResponse();
    void turnSyncOffAfterResponse();

    template <typename M>
    void addPayloadHandler(const Text& name, MessageReply (M::*handler)(const Text&), bool takeLock = true);
    template <typename M>
    void addRecordHandler(const Text& name, MessageReply (M::*handler)(const MessageRecord&));

    Settings settings_;
    std::atomic<bool> started_{false};  // from initialize to "ShuttingDown"
};
