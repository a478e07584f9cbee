// The conversation with the sync agent. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

// Answers each message handler by handing a fixed message name to pendingHandler and returning its
// reply. The Text or MessageRecord argument is left unnamed and unread, so the name passed on
// doesn't depend on what the message holds. The handlers share no state here and need no order of
// calls.
MessageReply FontsAppMessageManager::RetryFontSyncResponse(const Text&) { return pendingHandler(u"RetryFontSyncResponse"); }
MessageReply FontsAppMessageManager::veskerLaunched(const Text&) { return pendingHandler(u"veskerLaunched"); }
MessageReply FontsAppMessageManager::veskerTerminated(const Text&) { return pendingHandler(u"veskerTerminated"); }
MessageReply FontsAppMessageManager::SignInComplete(const Text&) { return pendingHandler(u"SignInComplete"); }
MessageReply FontsAppMessageManager::SigningOut(const MessageRecord&) { return pendingHandler(u"SigningOut"); }
MessageReply FontsAppMessageManager::OnUIQuit(const MessageRecord&) { return pendingHandler(u"OnUIQuit"); }
// From here the name carries the velx.fonts. prefix, unlike the six bare names above, so it
// differs from the method's own name.
MessageReply FontsAppMessageManager::FontsInfoResponse(const Text&) { return pendingHandler(u"velx.fonts.FontsInfoResponse"); }
MessageReply FontsAppMessageManager::FontsInfoPush(const Text&) { return pendingHandler(u"velx.fonts.FontsInfoPush"); }
MessageReply FontsAppMessageManager::UpdatePreferencesResponse(const Text&) { return pendingHandler(u"velx.fonts.UpdatePreferencesResponse"); }
// Calling any of these five sends nothing and changes no state.
void FontsAppMessageManager::sendFontsInfoRequest() {}
void FontsAppMessageManager::sendRetryFontSyncRequests(const std::set<Text>&) {}
void FontsAppMessageManager::sendUpdatePreferencesRequest(const Text&, const Text&) {}
void FontsAppMessageManager::turnSyncOnAfterResponse() {}
void FontsAppMessageManager::turnSyncOffAfterResponse() {}
