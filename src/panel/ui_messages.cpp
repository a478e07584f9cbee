// Messages to the user interface: INIT and SWITCH_SCREEN. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

Text FontsAppMessageManager::buildInitData() { return {}; }
void FontsAppMessageManager::sendSwitchScreen(const Text&) {}
