// The preferences tab. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

// Passes each preferences handler's own name to pendingHandler and returns its reply; the payload
// parameters are unnamed, so nothing in a message is read.
MessageReply FontsAppMessageManager::CreatePrefsView(const Text&) { return pendingHandler(u"CreatePrefsView"); }
MessageReply FontsAppMessageManager::GetPreferencesMetadata(const Text&) { return pendingHandler(u"GetPreferencesMetadata"); }
MessageReply FontsAppMessageManager::ShowingPreferences(const Text&) { return pendingHandler(u"ShowingPreferences"); }
MessageReply FontsAppMessageManager::HandlePrefMessagesFromUI(const Text&) { return pendingHandler(u"HandlePrefMessagesFromUI"); }
