// SPDX-License-Identifier: MIT
// Dispatcher base: identity, handler tables and the send forms.
#include "messaging/process_message_manager.h"

#include "base/log.h"
#include "xml/xml_parser.h"

// Built on first use, so code that registers handlers during static initialisation in another
// source file finds a finished table, whatever the order.
PayloadHandlerTable& payloadHandlerTable() {
    static PayloadHandlerTable table;
    return table;
}
RecordHandlerTable& recordHandlerTable() {
    static RecordHandlerTable table;
    return table;
}
InstanceManagerTable& instanceManagerTable() {
    static InstanceManagerTable table;
    return table;
}

namespace {
// Created during the library's static initialisation so that they outlive
// every manager, whose destruction runs earlier in reverse order.
[[maybe_unused]] const bool kTablesCreated =
    (payloadHandlerTable(), recordHandlerTable(), instanceManagerTable(), true);
}  // namespace

// A null block counts as one without a send callback: nothing is sent and the reply is empty.
Text sendThroughBlock(const CallbackBlock* callbacks, const MessageRecord& record) {
    return sendThroughCallback(callbacks ? callbacks->sendCallback : nullptr, record);
}

ProcessMessageManager::~ProcessMessageManager() = default;

// The callbacks are copied before the XML is read, because parsing may already log. Returns 1 even
// when the startup text does not parse; the identity fields then keep what they held, and
// sendMessage fills senders from those.
int32_t ProcessMessageManager::initialize(const Text& startupXml, const HostCallbacks& callbacks) {
    callbacks_.sendCallback = callbacks.sendCallback;
    callbacks_.logCallback = callbacks.logCallback;
    callbacks_.callback3 = callbacks.callback3;
    callbacks_.callback4 = callbacks.callback4;
    // The XML wrapper logs through the same process-wide slot.
    logging::setLogCallback(callbacks.logCallback);

    XMLParser xml;
    if (xml.initWithXMLString(startupXml)) {
        (void)xml.stringValueForXQuery(u"//CommandLineArguments/appletID", appletID);
        (void)xml.stringValueForXQuery(u"//CommandLineArguments/appletVersion", appletVersion);
        (void)xml.stringValueForXQuery(u"//CommandLineArguments/appletInstanceID", appletInstanceID);
        (void)xml.stringValueForXQuery(u"//CommandLineArguments/appletDIR", appletDIR);
        Text highDpi;
        (void)xml.stringValueForXQuery(u"//CommandLineArguments/isHighDPI", highDpi);
        // Only the exact text "1" turns it on; "true" or "01" gives false.
        isHighDPI = highDpi == u"1";
    }
    return 1;
}

// Empties the table shared by the whole process, not just this manager's entries. The handler
// tables stay filled.
int32_t ProcessMessageManager::finalize(const Text&) {
    instanceManagerTable().clear();
    return 0;
}

// Looks in the payload table first, so a name present in both tables goes to the payload handler.
// "ShowView", a payload row, gets just a view of its payload, while "Init", a record row, gets a
// whole record. On false the reply is left untouched.
bool ProcessMessageManager::dispatchMessage(const MessageView& message, MessageReply& reply) {
    const TextView name = message.message;
    if (const auto it = payloadHandlerTable().find(name); it != payloadHandlerTable().end()) {
        // An entry bound to an object runs on that object, any other on the manager that received
        // the message.
        ProcessMessageManager& target = it->second.boundObject ? *it->second.boundObject : *this;
        reply = it->second.handler(target, message.payload);
        return true;
    }
    if (const auto it = recordHandlerTable().find(name);
        it != recordHandlerTable().end() && it->second.boundObject == nullptr) {
        // The owned copy is a temporary that lives until the handler returns; a handler that needs
        // it longer must copy it. A record entry bound to an object is passed over by the test
        // above and ends as not found.
        reply = it->second.handler(*this, message.record());
        return true;
    }
    // "MethodNotFound" rides in the operation argument, ahead of the format.
    logging::line(LogLevel::Warning, u"FontsAppBL", u"ProcessMessageManager", u"MethodNotFound",
                  u"WARN: %s message is not defined", message.message);
    return false;
}

// Fills each empty sender field on its own and writes into the caller's record. A record with only
// its sourceID set keeps that id but goes out with appletVersion and appletInstanceID. The reply
// is overwritten in every case, with an empty text when nothing could be sent.
Text& ProcessMessageManager::sendMessage(Text& reply, MessageRecord& record) {
    if (record.sourceID.empty()) record.sourceID = appletID;
    if (record.sourceVersion.empty()) record.sourceVersion = appletVersion;
    if (record.sourceInstanceID.empty()) record.sourceInstanceID = appletInstanceID;
    reply = sendThroughCallback(callbacks_.sendCallback, record);
    return reply;
}

// The common path of the send and post forms, which differ only in async, 0 or 1. The target
// instance stays empty, and so does the sender until sendMessage fills it.
Text& ProcessMessageManager::sendAddressed(Text& reply, const char16_t* targetType, const Text& targetId,
                                           const Text& targetVersion, const Text& message, const Text& payload,
                                           uint8_t async) {
    MessageRecord record = outgoingRecord({targetType, targetId, targetVersion, {}}, message, payload, async);
    return sendMessage(reply, record);
}

Text& ProcessMessageManager::sendToCore(Text& reply, const Text& message, const Text& payload) {
    return sendAddressed(reply, u"Core", {}, {}, message, payload, 0);
}
Text& ProcessMessageManager::postToCore(Text& reply, const Text& message, const Text& payload) {
    return sendAddressed(reply, u"Core", {}, {}, message, payload, 1);
}
Text& ProcessMessageManager::sendToContainer(Text& reply, const Text& message, const Text& payload) {
    return sendAddressed(reply, u"Container", {}, {}, message, payload, 0);
}
Text& ProcessMessageManager::postToContainer(Text& reply, const Text& message, const Text& payload) {
    return sendAddressed(reply, u"Container", {}, {}, message, payload, 1);
}
Text& ProcessMessageManager::sendToApplet(Text& reply, const Text& targetId, const Text& targetVersion,
                                          const Text& message, const Text& payload) {
    return sendAddressed(reply, u"Applet", targetId, targetVersion, message, payload, 0);
}
Text& ProcessMessageManager::postToApplet(Text& reply, const Text& targetId, const Text& targetVersion,
                                          const Text& message, const Text& payload) {
    return sendAddressed(reply, u"Applet", targetId, targetVersion, message, payload, 1);
}

// The target id and version are left empty here, since the call below sets them from the relation.
Text& ProcessMessageManager::sendToRelatedApplet(Text& reply, const Text& message, const Text& payload, bool async) {
    const MessageRecord record = outgoingRecord({u"Applet", {}, {}, {}}, message, payload, async ? 1 : 0);
    return sendRecordToRelatedApplet(reply, record);
}

// Asks the core for the related applet once and keeps the answer in relative_name and
// relative_version. While the name is empty, each call asks again, and the message still goes out,
// with whatever name and version are held.
Text& ProcessMessageManager::sendRecordToRelatedApplet(Text& reply, const MessageRecord& record) {
    if (relative_name.empty()) {
        // A text of its own, so the core's answer does not land in the caller's reply. The request
        // uses the send form with async 0 because its answer is parsed right away.
        Text relation;
        sendToCore(relation, u"GetAppletRelation", {});
        XMLParser xml;
        XMLNodeHandle root;
        if (xml.initWithXMLString(relation) && xml.getRootNode(root)) {
            const TextMap children = xml.getMapFromNode(root);
            const auto name = children.find(u"relative_name");
            const auto version = children.find(u"relative_version");
            // A child missing from the answer gives an empty text: with relative_name "A" and no
            // relative_version, the target is "A" with an empty version.
            relative_name = name != children.end() ? name->second : Text();
            relative_version = version != children.end() ? version->second : Text();
        }
    }
    // The caller's record is const, while both the target set here and the sender filled by
    // sendMessage are written into the record that is sent.
    MessageRecord copy(record);
    copy.targetID = relative_name;
    copy.targetVersion = relative_version;
    return sendMessage(reply, copy);
}
