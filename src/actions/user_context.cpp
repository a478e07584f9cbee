// User context and feature enablement. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

MessageReply FontsAppMessageManager::UserContextData(const Text&) { return pendingHandler(u"UserContextData"); }
void FontsAppMessageManager::updateFontsStateBasedOnAPS() {}
