// Temporary: answers of handlers whose subsystem is still being built, the
// way an unknown message is answered (empty reply and the level-20 warning).
#pragma once

#include "plugin/log.h"
#include "plugin/message_record.h"

inline MessageReply pendingHandler(const char16_t* name) {
    logging::line(20, u"FontsAppBL", u"ProcessMessageManager", u"MethodNotFound", u"WARN: %s message is not defined",
                  name);
    return {};
}
