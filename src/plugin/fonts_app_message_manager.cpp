// Construction, start-up and destruction of the panel manager, and the table
// of the messages it answers.
#include "plugin/fonts_app_message_manager.h"

#include "base/log.h"
#include "xml/xml_parser.h"

FontsAppMessageManager::FontsAppMessageManager(Settings settings)
    : workerThread(std::make_unique<WorkerThread>(*this)), settings_(std::move(settings)) {}

FontsAppMessageManager::~FontsAppMessageManager() {
    // A worker still running would use the services freed below: stop it first.
    if (workerThread) workerThread->stop();
    hostConfiguration.reset();
    containerClient.reset();
    commandCenterClient.reset();
    workerThread.reset();
    pendingExternalRequests.clear();
    destroyFontFamilyMap();
}

FontsAppMessageManager& FontsAppMessageManager::instance() {
    // Function-local static: construction is guarded against two threads asking at once.
    static FontsAppMessageManager manager;
    return manager;
}

template <typename M>
void FontsAppMessageManager::addPayloadHandler(const Text& name, MessageReply (M::*handler)(const Text&),
                                               bool takeLock) {
    PayloadHandlerEntry entry;
    entry.handler = [handler, takeLock](ProcessMessageManager& self, const Text& payload) {
        auto& manager = static_cast<M&>(self);
        if (!takeLock) return (manager.*handler)(payload);
        std::scoped_lock lock(manager.MessengerLock);
        return (manager.*handler)(payload);
    };
    payloadHandlerTable()[name] = std::move(entry);
}

template <typename M>
void FontsAppMessageManager::addRecordHandler(const Text& name, MessageReply (M::*handler)(const MessageRecord&)) {
    RecordHandlerEntry entry;
    entry.handler = [handler](ProcessMessageManager& self, const MessageRecord& record) {
        auto& manager = static_cast<M&>(self);
        std::scoped_lock lock(manager.MessengerLock);
        return (manager.*handler)(record);
    };
    recordHandlerTable()[name] = std::move(entry);
}

void FontsAppMessageManager::registerHandlers() {
    using M = FontsAppMessageManager;
    addRecordHandler(u"Init", &M::Init);
    addPayloadHandler(u"CreatePrefsView", &M::CreatePrefsView);
    addPayloadHandler(u"ShowView", &M::ShowView);
    addPayloadHandler(u"ErrorDialogCallBack", &M::ErrorDialogCallBack);
    addPayloadHandler(u"RetryFontSyncResponse", &M::RetryFontSyncResponse);
    addPayloadHandler(u"GetPreferencesMetadata", &M::GetPreferencesMetadata);
    addPayloadHandler(u"veskerLaunched", &M::veskerLaunched);
    addPayloadHandler(u"veskerTerminated", &M::veskerTerminated);
    addPayloadHandler(u"SignInComplete", &M::SignInComplete);
    addRecordHandler(u"SigningOut", &M::SigningOut);
    addRecordHandler(u"OnUIQuit", &M::OnUIQuit);
    addPayloadHandler(u"NoInternetScrimClick", &M::NoInternetScrimClick);
    addPayloadHandler(u"proxyCredentialsUpdated", &M::proxyCredentialsUpdated);
    addPayloadHandler(u"PeriodicRefresh", &M::PeriodicRefresh);
    // Waits for the worker, which may itself be waiting for the lock.
    addPayloadHandler(u"ShuttingDown", &M::ShuttingDown, /*takeLock=*/false);
    addPayloadHandler(u"HandleMessagesFromUI", &M::HandleMessagesFromUI);
    addPayloadHandler(u"HandlePrefMessagesFromUI", &M::HandlePrefMessagesFromUI);
    addPayloadHandler(u"UserContextData", &M::UserContextData);
    addPayloadHandler(u"ShowingPreferences", &M::ShowingPreferences);
    addPayloadHandler(u"freezePanel", &M::freezePanel);
    addPayloadHandler(u"unFreezePanel", &M::unFreezePanel);
    addPayloadHandler(u"velx.fonts.FontsInfoResponse", &M::FontsInfoResponse);
    addPayloadHandler(u"velx.fonts.FontsInfoPush", &M::FontsInfoPush);
    addPayloadHandler(u"velx.fonts.RetryFontSyncResponse", &M::RetryFontSyncResponse);
    addPayloadHandler(u"velx.fonts.UpdatePreferencesResponse", &M::UpdatePreferencesResponse);
    addPayloadHandler(u"velx.app.UserContextData", &M::UserContextData);
    addRecordHandler(u"velx.fonts.getGlyphOnFontsSyncStatusRequest", &M::getGlyphOnFontsSyncStatusRequest);
    addRecordHandler(u"velx.fonts.setGlyphOnFontsSyncStatusRequest", &M::setGlyphOnFontsSyncStatusRequest);
}

int32_t FontsAppMessageManager::initialize(const Text& startupXml, const HostCallbacks& callbacks) {
    // A second start while the panel runs would replace the clients, the
    // callbacks and the identity that the worker is reading.
    if (started_) {
        panelLog(20, u"WARN: initialize called while the panel is running; ignored");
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

    commandCenterClient =
        std::make_unique<CommandCenterClient>(getHostCallbacks(), appletID, appletVersion, appletInstanceID);
    static constexpr const char16_t* kSubscribed[] = {
        u"velx.fonts.FontsInfoResponse",        u"velx.fonts.PreferencesResponse",
        u"velx.fonts.FontsInfoPush",            u"velx.fonts.RetryFontSyncResponse",
        u"velx.fonts.UpdatePreferencesResponse", u"velx.fonts.getGlyphOnFontsSyncStatusRequest",
        u"velx.fonts.setGlyphOnFontsSyncStatusRequest", u"velx.app.UserContextData",
    };
    Text msgTypes = u"<msgTypes>\n";
    for (const char16_t* type : kSubscribed) {
        msgTypes += u"\t\t\t\t <msgType>";
        msgTypes += type;
        msgTypes += u"</msgType>\n";
    }
    msgTypes += u"\t\t\t </msgTypes>";
    commandCenterClient->sendToCommandCenter(u"VELX.CmdCntr.registerMsg", msgTypes, {}, {}, {});

    containerClient = std::make_unique<ContainerClient>(getHostCallbacks(), u"FontsPanel_BL", u"1.0",
                                                        appletInstanceID, u"Q7Container_BL", u"1.0");

    hostConfiguration =
        std::make_unique<HostConfiguration>(getHostCallbacks(), u"FontsPanel_BL", u"1.0", appletInstanceID,
                                            u"Q7Prefs_CoreExt", u"1.0", u"com.tarnis.velx.fonts");
    if (!hostConfiguration->load()) hostConfiguration.reset();

    {
        std::scoped_lock lock(MessengerLock);
        locale = getLocaleForApplet();
    }

    sendStartupRegistrations();
    return 0;
}

void FontsAppMessageManager::sendStartupRegistrations() {
    XMLParser xml;
    Text document;
    XMLNodeHandle root;
    if (xml.initWithXMLString(u"<propertyBindings/>") && xml.getRootNode(root)) {
        xml.addAttributeToNode(root, u"targetID", u"FontsPanel_BL");
        xml.addAttributeToNode(root, u"targetVersion", u"1.0");
        xml.addAttributeToNode(root, u"targetInstanceID", appletInstanceID);
        xml.addAttributeToNode(root, u"targetMessage", u"HandleMessagesFromUI");
        static constexpr const char16_t* kProperties[] = {
            u"handleFooterLinkClick",        u"handleBrowseGlyphOnButtonClick",
            u"handleSyncOnButtonClick",      u"handleAddFontsFromGlyphOnButtonClick",
            u"handleManageFontsButtonClick", u"handleLearnMoreLinkClick",
            u"handleRetryButtonClick",       u"fontFamilyNameClick",
            u"showFontsTab",                 u"handleFontsLearnMoreClickOnMaskScreen",
        };
        for (const char16_t* property : kProperties) xml.addChildToNode(u"propertyID", property, root);
        xml.getXMLString(document);
    }
    Text reply;
    sendToCore(reply, u"RegisterProperties", document);
}
