// Sync on and off, retry and offline. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

MessageReply FontsAppMessageManager::NoInternetScrimClick(const Text&) { return pendingHandler(u"NoInternetScrimClick"); }
MessageReply FontsAppMessageManager::proxyCredentialsUpdated(const Text&) { return pendingHandler(u"proxyCredentialsUpdated"); }
MessageReply FontsAppMessageManager::PeriodicRefresh(const Text&) { return pendingHandler(u"PeriodicRefresh"); }
void FontsAppMessageManager::syncOn() {}
void FontsAppMessageManager::syncOnForExternalProcess(const Text&) {}
void FontsAppMessageManager::syncOff() {}
void FontsAppMessageManager::syncOffForExternalProcess(const Text&) {}
void FontsAppMessageManager::startSyncing() {}
void FontsAppMessageManager::retryAfterNetworkIssue() {}
void FontsAppMessageManager::resetLastURLClickedState() {}
