// Requests to the container applet: proxy dialog, notification icon, alert
// with a list, and jump URLs. Each request is one applet message sent with
// the client's own identity as the sender.
#include "container/container_client.h"

#include <utility>

#include "messaging/message_record.h"
#include "xml/xml_parser.h"

namespace {

const char16_t* alertTypeName(int32_t type) {
    switch (type) {
        case 0: return u"float";
        case 2: return u"modal_noTitle";
        case 3: return u"modal_noTitle_float";
        default: return u"modal";
    }
}

const char16_t* alertIconName(int32_t iconType) {
    switch (iconType) {
        case 1: return u"FontsError";
        case 2: return u"FilesError";
        case 4: return u"App";
        default: return u"AppsError";
    }
}

const char16_t* boolText(bool value) {
    return value ? u"true" : u"false";
}

}  // namespace

ContainerClient::ContainerClient(const CallbackBlock* callbacks, Text sourceID_, Text sourceVersion_,
                                 Text sourceInstanceID_, Text targetID_, Text targetVersion_, Text targetType_)
    : sourceID(std::move(sourceID_)),
      sourceVersion(std::move(sourceVersion_)),
      sourceInstanceID(std::move(sourceInstanceID_)),
      targetID(std::move(targetID_)),
      targetVersion(std::move(targetVersion_)),
      targetType(std::move(targetType_)),
      callbacks_(callbacks) {}

ContainerClient::~ContainerClient() = default;

Text& ContainerClient::sendRequest(Text& reply, const Text& message, const Text& payload, uint8_t async,
                                   uint8_t flagC) {
    // Unlike the manager's sendMessage, the sender is always this client,
    // so the container answers the panel whatever a caller might have set.
    const Sender self{sourceID, sourceVersion, sourceInstanceID};
    MessageRecord record =
        outgoingRecord({targetType.empty() ? Text(u"Applet") : targetType, targetID, targetVersion, {}}, message,
                       payload, async, &self);
    record.flagC = flagC;
    reply = sendThroughBlock(callbacks_, record);
    return reply;
}

bool ContainerClient::showProxyDialog() {
    Text reply;
    return sendRequest(reply, u"ShowProxyDialog", u"<container/>", 1, 0) == u"true";
}

bool ContainerClient::changeNotificationIcon(const NotificationIconData& data) {
    Text reply;
    return sendRequest(reply, u"ChangeNotificationIcon", buildNotificationIconDocument(data), 1, 0) == u"true";
}

bool ContainerClient::showAlertWithList(AlertWithListData& data) {
    if (fillAlertReceiver) {
        data.receiverId = sourceID;
        data.receiverVersion = sourceVersion;
        data.receiverInstanceId = sourceInstanceID;
    }
    Text reply;
    return sendRequest(reply, u"ShowAlertWithList", buildAlertWithListDocument(data), 1, 0) == u"true";
}

int32_t ContainerClient::openJumpURL(const JumpUrlData& data) {
    Text reply;
    sendRequest(reply, u"OpenKTXJumpURL", buildJumpUrlDocument(data), 0, 0);
    // The result code is the reply's leading digits; an absurdly long run of
    // digits saturates instead of wrapping into some other code.
    return textToInt(reply);
}

Text buildAlertWithListDocument(const AlertWithListData& data) {
    XMLParser xml;
    XMLNodeHandle root;
    if (!xml.initWithXMLString(u"<AlertWithList/>") || !xml.getRootNode(root) || !root) return {};
    xml.addChildToNode(u"type", alertTypeName(data.type), root);
    xml.addChildToNode(u"title", data.title, root);
    xml.addChildToNode(u"heading", data.heading, root);
    xml.addChildToNode(u"subHeading", data.subHeading, root);
    xml.addChildToNode(u"picture", data.picture, root);
    xml.addChildToNode(u"linkText", data.linkText, root);
    xml.addChildToNode(u"iconType", alertIconName(data.iconType), root);
    xml.addChildToNode(u"onActionMessage", data.onActionMessage, root);
    xml.addChildToNode(u"sendViaMainThread", boolText(data.sendViaMainThread), root);
    xml.addChildToNode(u"context", data.context, root);

    XMLNodeHandle receiver;
    if (xml.addChildToNode(u"ActionReceiverClientInfo", {}, root, receiver)) {
        xml.addChildToNode(u"id", data.receiverId, receiver);
        xml.addChildToNode(u"version", data.receiverVersion, receiver);
        xml.addChildToNode(u"instanceId", data.receiverInstanceId, receiver);
    }

    xml.addChildToNode(u"okText", data.okText, root);
    xml.addChildToNode(u"cancelText", data.cancelText, root);
    xml.addChildToNode(u"tertiatyButtonText", data.tertiatyButtonText, root);

    XMLNodeHandle messages;
    if (xml.addChildToNode(u"messages", {}, root, messages)) {
        for (const AlertListItem& item : data.items) {
            XMLNodeHandle message;
            if (!xml.addChildToNode(u"message", {}, messages, message)) continue;
            xml.addChildToNode(u"heading", item.heading, message);
            xml.addChildToNode(u"subHeading", item.subHeading, message);
            xml.addChildToNode(u"linkText", item.linkText, message);
            xml.addChildToNode(u"iconType", item.warning ? u"warning" : u"none", message);
            xml.addChildToNode(u"context", item.context, message);
            xml.addChildToNode(u"onActionMessage", item.onActionMessage, message);
        }
    }

    Text payload;
    xml.getXMLString(payload);
    return payload;
}

Text buildJumpUrlDocument(const JumpUrlData& data) {
    XMLParser xml;
    XMLNodeHandle root;
    if (!xml.initWithXMLString(u"<JumpUrlData/>") || !xml.getRootNode(root) || !root) return {};
    xml.addChildToNode(u"clientId", data.clientId, root);
    xml.addChildToNode(u"redirectURI", data.redirectURI, root);
    xml.addChildToNode(u"scope", data.scope, root);
    xml.addChildToNode(u"responseType", data.responseType, root);
    xml.addChildToNode(u"proxyUserName", data.proxyUserName, root);
    xml.addChildToNode(u"proxyPassword", data.proxyPassword, root);
    xml.addChildToNode(u"errorHandlingEnabled", data.errorHandlingEnabled, root);
    Text payload;
    xml.getXMLString(payload);
    return payload;
}
