// SPDX-License-Identifier: MIT
// Registration of message handlers in the process-wide tables, one line per
// name: bind.payload(u"ShowView", &Owner::controller, &PanelController::ShowView).
// A handler runs on the component of the manager that receives the message,
// with the manager's MessengerLock held unless told otherwise. A name bound
// twice, a name the message table lacks or lists with another kind, and a row
// of the table left unbound are bugs: they throw.
#pragma once

#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/named_lock.h"
#include "base/text.h"
#include "messaging/message_record.h"
#include "messaging/panel_messages.h"
#include "messaging/process_message_manager.h"

template <typename Owner>
class HandlerBinder {
public:
    explicit HandlerBinder(std::span<const PanelMessage> table = panel_messages::kAll) : table_(table) {}

    template <typename C>
    void payload(const Text& name, C Owner::*component, MessageReply (C::*handler)(TextRef), bool takeLock = true) {
        claim(name, HandlerKind::Payload);
        PayloadHandlerEntry entry;
        entry.handler = [component, handler, takeLock](ProcessMessageManager& self, TextRef payload) {
            auto& owner = static_cast<Owner&>(self);
            C& target = owner.*component;
            if (!takeLock) return (target.*handler)(payload);
            MessengerGuard lock(owner.MessengerLock);
            return (target.*handler)(payload);
        };
        payloadHandlerTable()[name] = std::move(entry);
    }

    // A handler of the owner itself.
    void payload(const Text& name, MessageReply (Owner::*handler)(TextRef), bool takeLock = true) {
        claim(name, HandlerKind::Payload);
        PayloadHandlerEntry entry;
        entry.handler = [handler, takeLock](ProcessMessageManager& self, TextRef payload) {
            auto& owner = static_cast<Owner&>(self);
            if (!takeLock) return (owner.*handler)(payload);
            MessengerGuard lock(owner.MessengerLock);
            return (owner.*handler)(payload);
        };
        payloadHandlerTable()[name] = std::move(entry);
    }

    template <typename C>
    void record(const Text& name, C Owner::*component, MessageReply (C::*handler)(const MessageRecord&)) {
        claim(name, HandlerKind::Record);
        RecordHandlerEntry entry;
        entry.handler = [component, handler](ProcessMessageManager& self, const MessageRecord& record) {
            auto& owner = static_cast<Owner&>(self);
            MessengerGuard lock(owner.MessengerLock);
            return ((owner.*component).*handler)(record);
        };
        recordHandlerTable()[name] = std::move(entry);
    }

    // After the last binding: every row that has a handler got one.
    void requireComplete() const {
        for (const PanelMessage& m : table_)
            if (m.kind != HandlerKind::None && !names_.count(Text(m.name)))
                throw std::logic_error("message without a handler: " + toUtf8(Text(m.name)));
    }

private:
    void claim(const Text& name, HandlerKind kind) {
        const PanelMessage* row = nullptr;
        for (const PanelMessage& m : table_)
            if (m.name == name) row = &m;
        if (!row) throw std::logic_error("message handler bound without a row in the message table: " + toUtf8(name));
        if (row->kind != kind) throw std::logic_error("message handler of another kind than its row: " + toUtf8(name));
        if (!names_.insert(name).second) throw std::logic_error("message handler bound twice: " + toUtf8(name));
    }

    std::span<const PanelMessage> table_;
    std::set<Text> names_;
};
