// SPDX-License-Identifier: MIT
// The container's core: names the applet related to the panel and keeps the
// property bindings the panel registers, through which the user interface's
// clicks reach it as "HandleMessagesFromUI" property changes.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "party.h"

namespace host {

class Core {
public:
    [[nodiscard]] std::string receive(const Envelope& request, const Context& ctx);

    // The property change for a click, addressed as the binding says; empty
    // when no applet registered the property. familyName may be empty.
    [[nodiscard]] std::optional<Envelope> propertyChange(const std::string& propertyID,
                                                         const std::string& familyName) const;

private:
    struct Binding {
        std::string targetID;
        std::string targetVersion;
        std::string targetInstanceID;
        std::string targetMessage;
    };
    std::map<std::string, Binding> bindings_;
};

}  // namespace host
