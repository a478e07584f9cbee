// Links of the panel and jump URLs. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

void FontsAppMessageManager::openBrowseLink() {}
void FontsAppMessageManager::openGetMoreFontsLink() {}
void FontsAppMessageManager::openManageFontsLink() {}
void FontsAppMessageManager::openFooterLink() {}
void FontsAppMessageManager::openDisabledScreenLearnMoreLink() {}
void FontsAppMessageManager::openFamilyPage(const Text&) {}
void FontsAppMessageManager::openWithLocale(const Text&) {}
Text FontsAppMessageManager::requestJumpURL(const Text&) { return u" "; }
Text FontsAppMessageManager::redirectedBaseURL() const { return settings_.fontServiceBaseURL; }
