// SPDX-License-Identifier: MIT
// The command centre; see command_centre.h.
#include "command_centre.h"

#include <tuple>

#include "xml_util.h"

namespace host {
namespace {
// Routes messages between the panel and whatever is outside the container. receive tries three
// cases in order: a subscription, a request for the agent, and a message to a known outside
// process; the rest is noted and dropped. The agent's answers come back through relay, which
// queues a copy in the outbox for each subscriber.
constexpr const char* kName = "CmdCtr";
constexpr const char* kAgent = "VESK";
}  // namespace

std::string CommandCentre::receive(const Envelope& message, const Context& ctx, SyncAgent& agent) {
    if (message.message == "VELX.CmdCntr.registerMsg") {
        pugi::xml_document doc;
        if (!xml::parse(message.payload, doc)) {
            ctx.note(kName, "registerMsg payload is not XML; nothing subscribed");
            return {};
        }
        // Version and instance are part of the identity, so two instances of one applet each get
        // their own copy.
        const Subscriber subscriber{message.sourceID, message.sourceVersion, message.sourceInstanceID};
        std::size_t count = 0;
        for (const pugi::xml_node& type : doc.document_element().children("msgType")) {
            const std::string name = type.text().get();
            if (name.empty()) continue;
            // The set keeps a repeated subscription from causing a second delivery.
            subscriptions_[name].insert(subscriber);
            ++count;
        }
        ctx.note(kName, message.sourceID + " subscribed to " + std::to_string(count) + " message types");
        return {};
    }
    if (message.targetID == kAgent) {
        // The answers are collected first and relayed as queued deliveries; the request itself
        // gets an empty reply.
        std::vector<Envelope> answers;
        agent.receive(message, answers, ctx);
        for (const Envelope& answer : answers) relay(answer, ctx);
        return {};
    }
    // Only names given to addProcess have an inbox.
    if (processes_.count(message.targetID)) {
        inboxes_[message.targetID].push_back(message);
        ctx.note(message.targetID, "received " + message.message + "  " + xml::summarize(message.payload, 120));
        return {};
    }
    ctx.note(kName, "no outside process \"" + message.targetID + "\"; " + message.message + " dropped");
    return {};
}

void CommandCentre::relay(const Envelope& fromOutside, const Context& ctx) {
    const auto found = subscriptions_.find(fromOutside.message);
    if (found == subscriptions_.end() || found->second.empty()) {
        ctx.note(kName, "nobody subscribed to " + fromOutside.message + "; dropped");
        return;
    }
    for (const Subscriber& s : found->second) {
        // Only the address and the async flag change; name, payload and source stay those of the
        // sender.
        Envelope e = fromOutside;
        e.targetType = "Applet";
        e.targetID = s.appletID;
        e.targetVersion = s.version;
        e.targetInstanceID = s.instanceID;
        e.async = true;
        ctx.outbox.push_back(Delivery{std::move(e), kName});
    }
}

std::vector<Envelope> CommandCentre::inbox(const std::string& process) const {
    const auto found = inboxes_.find(process);
    return found == inboxes_.end() ? std::vector<Envelope>() : found->second;
}

}  // namespace host
