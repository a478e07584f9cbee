// SPDX-License-Identifier: MIT
// What a party of the container gets while it handles a message: a list for
// its remarks (printed under the message in the trace), the panel's address,
// and an outbox for messages to deliver into the library later, on the
// container's own thread (never from inside the send callback).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "envelope.h"

namespace host {

// Where deliveries into the panel library are addressed.
struct PanelAddress {
    std::string appletID = "FontsPanel_BL";
    std::string appletVersion = "1.0";
    std::string instanceID = "FontsPanel_BL-1";
};

// A queued message for the panel and the relay it came through, if any.
struct Delivery {
    Envelope message;
    std::string via;
};

// A party's remark while it handles a message, printed under the message's trace line.
struct Remark {
    std::string party;
    std::string text;
    bool block = false;  // printed as it is (an alert, a dialog)
};

struct Context {
    std::vector<Remark>& remarks;
    std::deque<Delivery>& outbox;
    const PanelAddress& panel;
    bool fromWorker = false;

    // A message for the panel from the named party, queued for the container's thread.
    void toPanel(const std::string& sourceID, const std::string& message, const std::string& payload, bool async = true,
                 const std::string& via = {}) const {
        Envelope e;
        e.targetType = "Applet";
        e.targetID = panel.appletID;
        e.targetVersion = panel.appletVersion;
        e.targetInstanceID = panel.instanceID;
        e.sourceID = sourceID;
        e.sourceVersion = "1.0";
        e.message = message;
        e.payload = payload;
        e.async = async;
        outbox.push_back(Delivery{std::move(e), via});
    }
    void note(const std::string& party, const std::string& text) const { remarks.push_back({party, text, false}); }
    void block(const std::string& text) const { remarks.push_back({{}, text, true}); }
};

}  // namespace host
