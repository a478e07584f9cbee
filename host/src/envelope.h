// SPDX-License-Identifier: MIT
// A message as the container's parties see it: the HostMessage texts in
// UTF-8, decoded at the boundary, and the owned UTF-16 form handed to the
// library's processMessage.
#pragma once

#include <array>
#include <string>

#include "fontspanel/host_interface.h"

namespace host {

struct Envelope {
    std::string targetType;
    std::string targetID;
    std::string targetVersion;
    std::string targetInstanceID;
    std::string sourceID;
    std::string sourceVersion;
    std::string sourceInstanceID;
    std::string message;
    std::string payload;
    bool async = false;

    // Copies what the record carries; null texts read as empty. The fields
    // of later layout versions are not read: the container gives them no meaning.
    [[nodiscard]] static Envelope fromHostMessage(const HostMessage& message);
};

// UTF-16 copies of an envelope's texts and the HostMessage pointing at them.
// The view stays valid while this object lives and is not moved.
class OutgoingMessage {
public:
    explicit OutgoingMessage(const Envelope& envelope);
    OutgoingMessage(const OutgoingMessage&) = delete;
    OutgoingMessage& operator=(const OutgoingMessage&) = delete;

    [[nodiscard]] const HostMessage& view() const { return message_; }

private:
    std::array<std::u16string, 10> texts_;
    HostMessage message_{};
};

}  // namespace host
