// SPDX-License-Identifier: MIT
// The command centre: keeps the message types applets subscribe to with
// "VELX.CmdCntr.registerMsg", relays messages from outside the container (the
// sync agent, other processes) to the applets subscribed to them, hands the
// panel's requests for "VESK" to the simulated agent, and delivers the
// panel's replies to the outside process they name.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "party.h"
#include "sync_agent.h"

namespace host {

class CommandCentre {
public:
    [[nodiscard]] std::string receive(const Envelope& message, const Context& ctx, SyncAgent& agent);

    // A message from outside the container, for every applet subscribed to its name.
    void relay(const Envelope& fromOutside, const Context& ctx);

    // Makes an outside process known, so that replies addressed to it arrive.
    void addProcess(const std::string& name) { processes_.insert(name); }
    // What an outside process received, oldest first (empty for an unknown one).
    [[nodiscard]] std::vector<Envelope> inbox(const std::string& process) const;
    [[nodiscard]] const std::map<std::string, std::vector<Envelope>>& inboxes() const { return inboxes_; }

private:
    struct Subscriber {
        std::string appletID;
        std::string version;
        std::string instanceID;
        bool operator<(const Subscriber& o) const {
            return std::tie(appletID, version, instanceID) < std::tie(o.appletID, o.version, o.instanceID);
        }
    };
    std::map<std::string, std::set<Subscriber>> subscriptions_;  // message type -> applets
    std::set<std::string> processes_;
    std::map<std::string, std::vector<Envelope>> inboxes_;
};

}  // namespace host
