// SPDX-License-Identifier: MIT
// ProcessMessageManager: the plug-in's identity, the container's callbacks,
// dispatch of incoming messages by name, and every addressing form for
// outgoing ones. The panel's manager derives from it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "base/text.h"
#include "fontspanel/host_interface.h"
#include "messaging/message_record.h"

// Copies of HostCallbacks words 1 to 4.
struct CallbackBlock {
    HostSendCallback sendCallback = nullptr;
    HostLogCallback logCallback = nullptr;
    HostGenericCallback callback3 = nullptr;
    HostGenericCallback callback4 = nullptr;
};

class ProcessMessageManager;

// Sends through the block's send callback; an empty reply without a block or callback.
[[nodiscard]] Text sendThroughBlock(const CallbackBlock* callbacks, const MessageRecord& record);

struct PayloadHandlerEntry {
    std::function<MessageReply(ProcessMessageManager&, TextRef)> handler;
    ProcessMessageManager* boundObject = nullptr;
};
struct RecordHandlerEntry {
    std::function<MessageReply(ProcessMessageManager&, const MessageRecord&)> handler;
    ProcessMessageManager* boundObject = nullptr;
};

// Process-wide; created on first use (during static initialisation of the
// library) and outliving every manager. Written only during initialize.
// Looked up by the views of a delivery's texts, without copying them.
using PayloadHandlerTable = std::map<Text, PayloadHandlerEntry, std::less<>>;
using RecordHandlerTable = std::map<Text, RecordHandlerEntry, std::less<>>;
using InstanceManagerTable = std::map<Text, std::unique_ptr<ProcessMessageManager>, std::less<>>;
PayloadHandlerTable& payloadHandlerTable();
RecordHandlerTable& recordHandlerTable();
InstanceManagerTable& instanceManagerTable();

class ProcessMessageManager {
public:
    ProcessMessageManager() = default;
    ProcessMessageManager(const ProcessMessageManager&) = delete;
    ProcessMessageManager& operator=(const ProcessMessageManager&) = delete;

    // slot 0
    virtual ~ProcessMessageManager();
    // slot 1: callbacks and identity from the start-up XML; returns 1.
    virtual int32_t initialize(const Text& startupXml, const HostCallbacks& callbacks);
    // slot 2: destroys every manager of the instance table; returns 0.
    virtual int32_t finalize(const Text& argument);
    // slot 3: payload table first, record table second; false for an unknown
    // name. A payload handler reads the delivery's payload in place; a record
    // handler gets a copy of the whole message.
    virtual bool dispatchMessage(const MessageView& message, MessageReply& reply);
    // slot 4
    [[nodiscard]] virtual const CallbackBlock* getHostCallbacks() const { return &callbacks_; }
    // slot 5: fills empty sender fields from the identity, then sends.
    virtual Text& sendMessage(Text& reply, MessageRecord& record);
    // slots 6-11
    virtual Text& sendToCore(Text& reply, const Text& message, const Text& payload);
    virtual Text& postToCore(Text& reply, const Text& message, const Text& payload);
    virtual Text& sendToContainer(Text& reply, const Text& message, const Text& payload);
    virtual Text& postToContainer(Text& reply, const Text& message, const Text& payload);
    virtual Text& sendToApplet(Text& reply, const Text& targetId, const Text& targetVersion, const Text& message,
                               const Text& payload);
    virtual Text& postToApplet(Text& reply, const Text& targetId, const Text& targetVersion, const Text& message,
                               const Text& payload);
    // slot 12
    virtual Text& sendToRelatedApplet(Text& reply, const Text& message, const Text& payload, bool async);
    // slot 13: learns the related applet once ("GetAppletRelation"), then sends a copy.
    virtual Text& sendRecordToRelatedApplet(Text& reply, const MessageRecord& record);
    // slot 14
    virtual int32_t reserved() { return 0; }

    // Identity, as the start-up XML gave it.
    bool isHighDPI = false;
    Text appletID;
    Text appletVersion;
    Text appletInstanceID;
    Text appletDIR;
    Text relative_name;
    Text relative_version;

protected:
    CallbackBlock callbacks_;

private:
    Text& sendAddressed(Text& reply, const char16_t* targetType, const Text& targetId, const Text& targetVersion,
                        const Text& message, const Text& payload, uint8_t async);
};
