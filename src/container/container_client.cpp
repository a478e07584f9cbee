// SPDX-License-Identifier: MIT
// Requests to the container applet: proxy dialog, notification icon, alert
// with a list, and jump URLs. Each request is one applet message sent with
// the client's own identity as the sender.
#include "container/container_client.h"

#include <utility>

#include "messaging/message_record.h"
#include "xml/xml_parser.h"
#include "xml/xml_text_writer.h"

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

// The two documents below are written as text: the bytes the wrapper's
// document would serialise to.
Text buildAlertWithListDocument(const AlertWithListData& data) {
    XMLTextWriter xml;
    xml.open(u"AlertWithList");
    xml.element(u"type", alertTypeName(data.type));
    xml.element(u"title", data.title);
    xml.element(u"heading", data.heading);
    xml.element(u"subHeading", data.subHeading);
    xml.element(u"picture", data.picture);
    xml.element(u"linkText", data.linkText);
    xml.element(u"iconType", alertIconName(data.iconType));
    xml.element(u"onActionMessage", data.onActionMessage);
    xml.element(u"sendViaMainThread", boolText(data.sendViaMainThread));
    xml.element(u"context", data.context);

    xml.open(u"ActionReceiverClientInfo");
    xml.element(u"id", data.receiverId);
    xml.element(u"version", data.receiverVersion);
    xml.element(u"instanceId", data.receiverInstanceId);
    xml.close(u"ActionReceiverClientInfo");

    xml.element(u"okText", data.okText);
    xml.element(u"cancelText", data.cancelText);
    xml.element(u"tertiatyButtonText", data.tertiatyButtonText);

    xml.open(u"messages");
    for (const AlertListItem& item : data.items) {
        xml.open(u"message");
        xml.element(u"heading", item.heading);
        xml.element(u"subHeading", item.subHeading);
        xml.element(u"linkText", item.linkText);
        xml.element(u"iconType", item.warning ? u"warning" : u"none");
        xml.element(u"context", item.context);
        xml.element(u"onActionMessage", item.onActionMessage);
        xml.close(u"message");
    }
    xml.close(u"messages");
    xml.close(u"AlertWithList");
    return xml.take();
}

Text buildJumpUrlDocument(const JumpUrlData& data) {
    XMLTextWriter xml;
    xml.open(u"JumpUrlData");
    xml.element(u"clientId", data.clientId);
    xml.element(u"redirectURI", data.redirectURI);
    xml.element(u"scope", data.scope);
    xml.element(u"responseType", data.responseType);
    xml.element(u"proxyUserName", data.proxyUserName);
    xml.element(u"proxyPassword", data.proxyPassword);
    xml.element(u"errorHandlingEnabled", data.errorHandlingEnabled);
    xml.close(u"JumpUrlData");
    return xml.take();
}
