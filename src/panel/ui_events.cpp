// Messages from the user interface: clicks, ShowView, freeze. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

// Answers four user-interface messages through pendingHandler, which logs a warning naming the
// message and returns an empty reply; the payloads go unread. isPanelUIHidden answers false, so
// callers testing it carry on.
MessageReply FontsAppMessageManager::ShowView(const Text&) { return pendingHandler(u"ShowView"); }
MessageReply FontsAppMessageManager::HandleMessagesFromUI(const Text&) { return pendingHandler(u"HandleMessagesFromUI"); }
MessageReply FontsAppMessageManager::freezePanel(const Text&) { return pendingHandler(u"freezePanel"); }
MessageReply FontsAppMessageManager::unFreezePanel(const Text&) { return pendingHandler(u"unFreezePanel"); }
bool FontsAppMessageManager::isPanelUIHidden() { return false; }
