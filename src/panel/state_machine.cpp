// Panel state machine: the state decision, the screens and the "Init" handler. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

MessageReply FontsAppMessageManager::Init(const MessageRecord&) { return pendingHandler(u"Init"); }
bool FontsAppMessageManager::getFontsPanelState() { return false; }
void FontsAppMessageManager::showScreenForState() {}
Text FontsAppMessageManager::getFontsPanelErrorState() { return u"UnknownError"; }
void FontsAppMessageManager::updateFontsStateBasedOnPref() {}
void FontsAppMessageManager::handleOfflineMode() {}
void FontsAppMessageManager::resetFlagsOnReload() {}
void FontsAppMessageManager::updateUI() {}
