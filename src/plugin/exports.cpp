// SPDX-License-Identifier: MIT
// The three exported entry points. Nothing crosses this boundary as an
// exception: each export catches everything and answers its failure result.
#include <cstring>
#include <new>

#include "base/log.h"
#include "fontspanel/host_interface.h"
#include "plugin/app_object.h"
#include "plugin/fonts_app_message_manager.h"

CFontsAppUIApp theApp;

namespace {
constexpr const char16_t* kInvalidArguments = u"InvalidArguments";
constexpr const char16_t* kEmptyReply = u"";

bool hasAllTexts(const HostMessage& m) {
    return m.targetType && m.targetID && m.targetVersion && m.targetInstanceID && m.sourceID && m.sourceVersion &&
           m.sourceInstanceID && m.message && m.payload;
}

const char16_t* handOver(const MessageReply& reply, ReleaseFunction* releaseOut) {
    if (reply.staticText) return reply.staticText;
    if (reply.text.empty()) return kEmptyReply;
    auto* copy = new (std::nothrow) char16_t[reply.text.size() + 1];
    if (!copy) return kEmptyReply;
    std::memcpy(copy, reply.text.c_str(), (reply.text.size() + 1) * sizeof(char16_t));
    *releaseOut = &releaseLibraryText;
    return copy;
}
}  // namespace

extern "C" {

FONTSPANEL_EXPORT int32_t initialize(const char16_t* startupXml, const HostCallbacks* callbacks) {
    if (!startupXml || !callbacks || logging::refuseInsideLogCallback(u"initialize")) return 0;
    try {
        // A running panel refuses the call: its lines keep going where they went.
        if (!FontsAppMessageManager::instance().running()) logging::setLogCallback(callbacks->logCallback);
        logging::line(LogLevel::Progress, u"FontsAppBL", u"", u"", u"Initialize called: %s", startupXml);
        return FontsAppMessageManager::instance().initialize(startupXml, *callbacks);
    } catch (...) {
        return 0;
    }
}

FONTSPANEL_EXPORT const char16_t* processMessage(const HostMessage* message, ReleaseFunction* releaseOut) {
    // Without a release variable a heap reply could never be freed.
    if (!releaseOut) return kInvalidArguments;
    *releaseOut = nullptr;
    if (!message || !hasAllTexts(*message)) return kInvalidArguments;
    if (logging::refuseInsideLogCallback(u"processMessage")) return kEmptyReply;
    try {
        // The handlers read the container's texts in place, for this call only.
        const MessageView view = MessageView::fromHostMessage(*message);
        ProcessMessageManager* receiver = &FontsAppMessageManager::instance();
        const auto& instances = instanceManagerTable();
        if (const auto it = instances.find(TextView(view.targetInstanceID)); it != instances.end() && it->second) {
            receiver = it->second.get();
        }
        MessageReply reply;
        receiver->dispatchMessage(view, reply);
        // A "ShuttingDown" delivered from inside a callback left the join to here.
        FontsAppMessageManager::instance().reapWorker();
        return handOver(reply, releaseOut);
    } catch (...) {
        *releaseOut = nullptr;
        return kEmptyReply;
    }
}

FONTSPANEL_EXPORT int32_t finalize(const char16_t* argument) {
    if (!argument || logging::refuseInsideLogCallback(u"finalize")) return 0;
    try {
        logging::line(LogLevel::Progress, u"FontsAppBL", u"", u"", u"Finalize called: %s", argument);
        FontsAppMessageManager& manager = FontsAppMessageManager::instance();
        const int32_t result = manager.finalize(argument);
        manager.reapWorker();
        return result;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
