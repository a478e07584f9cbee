// SPDX-License-Identifier: MIT
// Construction, start-up and destruction of the panel manager, and the table
// of the messages it answers: one line per name, each bound to a component.
#include "plugin/fonts_app_message_manager.h"

#include <utility>

#include "base/log.h"
#include "fonts/font_family.h"
#include "messaging/handler_binder.h"
#include "messaging/panel_messages.h"
#include "messaging/parties.h"
#include "panel/click_properties.h"
#include "xml/xml_parser.h"

FontsAppMessageManager::FontsAppMessageManager(Settings settings)
    : settings_(std::move(settings)),
      prefsStore(*this),
      analytics(*this),
      localization(*this, texts),
      agentRequests(session, requestId, context, analytics),
      controller(*this, MessengerLock, session, isVeskerLaunched, texts, context, agentRequests, model),
      links(session, settings_, locale, context, analytics),
      sync(session, isVeskerLaunched, controller, agentRequests, links, analytics, prefsStore),
      errorDialog(session, settings_, texts, context, links, model),
      externalRequests(session, isVeskerLaunched, controller, sync, context),
      userContext(session, controller, sync, prefsStore, analytics),
      agent(session, locale, controller, agentRequests, externalRequests, prefsStore, model, updateSignal),
      sessionEvents(*this, session, isVeskerLaunched, controller, sync, links, model),
      ui(*this, session, localization, controller, agentRequests, sync, links, errorDialog, userContext, model),
      prefsTab(*this, session, isVeskerLaunched, localization, texts, prefsStore, controller, sync),
      workerThread(std::make_unique<WorkerThread>(settings_, session.uiUpdatesAllowed, updateSignal, controller)) {}

FontsAppMessageManager::~FontsAppMessageManager() {
    // A worker still running would use the services freed below: stop it
    // first. It can only be running at the exit of the process: a running
    // worker keeps the library loaded.
    workerThread.reset();
    context.close();
    session.pendingExternalRequests.clear();
}

FontsAppMessageManager& FontsAppMessageManager::instance() {
    // Function-local static: construction is guarded against two threads asking at once.
    static FontsAppMessageManager manager;
    return manager;
}

void FontsAppMessageManager::registerHandlers() {
    using M = FontsAppMessageManager;
    HandlerBinder<M> bind;
    bind.record(u"Init", &M::ui, &UserInterface::Init);
    bind.payload(u"CreatePrefsView", &M::prefsTab, &PrefsTab::CreatePrefsView);
    bind.payload(u"ShowView", &M::controller, &PanelController::ShowView);
    bind.payload(u"ErrorDialogCallBack", &M::errorDialog, &ErrorDialog::ErrorDialogCallBack);
    bind.payload(u"RetryFontSyncResponse", &M::agent, &AgentChannel::RetryFontSyncResponse);
    bind.payload(u"GetPreferencesMetadata", &M::prefsTab, &PrefsTab::GetPreferencesMetadata);
    bind.payload(u"veskerLaunched", &M::sessionEvents, &SessionEvents::veskerLaunched);
    bind.payload(u"veskerTerminated", &M::sessionEvents, &SessionEvents::veskerTerminated);
    bind.payload(u"SignInComplete", &M::sessionEvents, &SessionEvents::SignInComplete);
    bind.record(u"SigningOut", &M::sessionEvents, &SessionEvents::SigningOut);
    bind.record(u"OnUIQuit", &M::sessionEvents, &SessionEvents::OnUIQuit);
    bind.payload(u"NoInternetScrimClick", &M::links, &Links::NoInternetScrimClick);
    bind.payload(u"proxyCredentialsUpdated", &M::links, &Links::proxyCredentialsUpdated);
    bind.payload(u"PeriodicRefresh", &M::sync, &SyncActions::PeriodicRefresh);
    // Waits for the worker, which may itself be waiting for the lock.
    bind.payload(u"ShuttingDown", &M::ShuttingDown, /*takeLock=*/false);
    bind.payload(u"HandleMessagesFromUI", &M::ui, &UserInterface::HandleMessagesFromUI);
    bind.payload(u"HandlePrefMessagesFromUI", &M::prefsTab, &PrefsTab::HandlePrefMessagesFromUI);
    bind.payload(u"UserContextData", &M::userContext, &UserContext::UserContextData);
    bind.payload(u"ShowingPreferences", &M::prefsTab, &PrefsTab::ShowingPreferences);
    bind.payload(u"freezePanel", &M::controller, &PanelController::freezePanel);
    bind.payload(u"unFreezePanel", &M::controller, &PanelController::unFreezePanel);
    bind.payload(u"velx.fonts.FontsInfoResponse", &M::agent, &AgentChannel::FontsInfoResponse);
    bind.payload(u"velx.fonts.FontsInfoPush", &M::agent, &AgentChannel::FontsInfoPush);
    bind.payload(u"velx.fonts.RetryFontSyncResponse", &M::agent, &AgentChannel::RetryFontSyncResponse);
    bind.payload(u"velx.fonts.UpdatePreferencesResponse", &M::agent, &AgentChannel::UpdatePreferencesResponse);
    bind.payload(u"velx.app.UserContextData", &M::userContext, &UserContext::UserContextData);
    bind.record(u"velx.fonts.getGlyphOnFontsSyncStatusRequest", &M::externalRequests,
                &ExternalRequests::getGlyphOnFontsSyncStatusRequest);
    bind.record(u"velx.fonts.setGlyphOnFontsSyncStatusRequest", &M::externalRequests,
                &ExternalRequests::setGlyphOnFontsSyncStatusRequest);
    bind.requireComplete();
}

MessageReply FontsAppMessageManager::ShuttingDown(TextRef) {
    // Registered without MessengerLock: the worker may need it to finish its update.
    if (workerThread) {
        workerThread->requestStop();
        reapWorker();
    }
    started_ = false;
    return MessageReply::fromStatic(kReplySuccess);
}

int32_t FontsAppMessageManager::finalize(const Text& argument) {
    // The end of the container's use: the worker stops here even without
    // "ShuttingDown" (the export joins it), so that nothing is left to wait
    // for when the library is unloaded.
    if (workerThread) workerThread->requestStop();
    return ProcessMessageManager::finalize(argument);
}

void FontsAppMessageManager::reapWorker() {
    // Delivered from inside a callback of a handler that holds the lock, a
    // join would wait for a worker that waits for that lock: the outermost
    // delivery, finalize or unloading joins instead.
    if (workerThread && !MessengerLock.heldByThisThread()) workerThread->joinIfStopping();
}

int32_t FontsAppMessageManager::initialize(const Text& startupXml, const HostCallbacks& callbacks) {
    // A second start while the panel runs would replace the clients, the
    // callbacks and the identity that the worker is reading.
    if (started_) {
        panelLog(LogLevel::Warning, u"WARN: initialize called while the panel is running; ignored");
        return 0;
    }
    reapWorker();
    workerThread->forgetStaleStop();
    started_ = true;
    try {
        return startSession(startupXml, callbacks);
    } catch (...) {
        // A start that failed half-way leaves no worker behind, so that the next one may succeed.
        workerThread->requestStop();
        reapWorker();
        started_ = false;
        throw;
    }
}

int32_t FontsAppMessageManager::startSession(const Text& startupXml, const HostCallbacks& callbacks) {
    ProcessMessageManager::initialize(startupXml, callbacks);
    if (settings_.startWorker) workerThread->startWorkerThread();
    registerHandlers();

    context.setCommandCentre(
        std::make_unique<CommandCenterClient>(getHostCallbacks(), appletID, appletVersion, appletInstanceID));
    Text msgTypes = u"<msgTypes>\n";
    for (const PanelMessage& m : panel_messages::kAll) {
        if (!m.viaCommandCentre) continue;
        msgTypes += u"\t\t\t\t <msgType>";
        msgTypes += m.name;
        msgTypes += u"</msgType>\n";
    }
    msgTypes += u"\t\t\t </msgTypes>";
    context.commandCentre()->sendToCommandCenter(u"VELX.CmdCntr.registerMsg", msgTypes, {}, {}, {});

    context.setContainer(std::make_unique<ContainerClient>(getHostCallbacks(), parties::kPanel.id,
                                                           parties::kPanel.version, appletInstanceID,
                                                           parties::kContainer.id, parties::kContainer.version));

    auto configuration = std::make_unique<HostConfiguration>(
        getHostCallbacks(), parties::kPanel.id, parties::kPanel.version, appletInstanceID, parties::kPrefsStore.id,
        parties::kPrefsStore.version, prefs_domains::kHostConfiguration);
    // Kept only when it loaded.
    if (configuration->load()) context.setHostConfiguration(std::move(configuration));

    {
        MessengerGuard lock(MessengerLock);
        locale = localization.getLocaleForApplet();
    }

    sendStartupRegistrations();
    return 0;
}

void FontsAppMessageManager::sendStartupRegistrations() {
    XMLParser xml;
    Text document;
    XMLNodeHandle root;
    if (xml.initWithXMLString(u"<propertyBindings/>") && xml.getRootNode(root)) {
        xml.addAttributeToNode(root, u"targetID", parties::kPanel.id);
        xml.addAttributeToNode(root, u"targetVersion", parties::kPanel.version);
        xml.addAttributeToNode(root, u"targetInstanceID", appletInstanceID);
        xml.addAttributeToNode(root, u"targetMessage", u"HandleMessagesFromUI");
        for (const ClickProperty& property : kClickProperties) xml.addChildToNode(u"propertyID", property.id, root);
        xml.getXMLString(document);
    }
    Text reply;
    sendToCore(reply, u"RegisterProperties", document);
}
