// Applying the sync agent's font information to the model. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

int32_t FontsAppMessageManager::parseFontsMessage(const Text&, int32_t) { return 0; }
void FontsAppMessageManager::applyFontsMessage(const Text&, int32_t) {}
