// The synced screen's font rows. (being built)
#include "plugin/fonts_app_message_manager.h"
#include "plugin/pending.h"

void FontsAppMessageManager::sendFontRows(FontFamilyMap&) {}
