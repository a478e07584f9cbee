// Sync-status requests of outside processes. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

MessageReply FontsAppMessageManager::getGlyphOnFontsSyncStatusRequest(const MessageRecord&) { return pendingHandler(u"velx.fonts.getGlyphOnFontsSyncStatusRequest"); }
MessageReply FontsAppMessageManager::setGlyphOnFontsSyncStatusRequest(const MessageRecord&) { return pendingHandler(u"velx.fonts.setGlyphOnFontsSyncStatusRequest"); }
void FontsAppMessageManager::sendSetResponse(bool, const Text&, const MessageRecord&) {}
