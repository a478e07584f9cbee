// The error dialog of a family with failed fonts. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

MessageReply FontsAppMessageManager::ErrorDialogCallBack(const Text&) { return pendingHandler(u"ErrorDialogCallBack"); }
bool FontsAppMessageManager::handleErrorDialog(const Text&) { return true; }
