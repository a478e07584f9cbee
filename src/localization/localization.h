// SPDX-License-Identifier: MIT
// The locale and every localized text, asked of the container's localization
// extension key by key.
#pragma once

#include "base/named_lock.h"
#include "base/text.h"
#include "localization/localized_texts.h"
#include "messaging/process_message_manager.h"

class Localization {
public:
    Localization(ProcessMessageManager& messenger, LocalizedTexts& texts) : messenger_(messenger), texts_(texts) {}

    // "en_US" when the extension gives none.
    [[nodiscard]] Text getLocaleForApplet() REQUIRES(messengerRole);
    [[nodiscard]] Text localizeString(const Text& key) REQUIRES(messengerRole);
    // Each loads its group of texts. True.
    bool initLocalization() REQUIRES(messengerRole);
    bool initErrDlgLocalization() REQUIRES(messengerRole);
    bool initPrefsLocalization() REQUIRES(messengerRole);
    // appletDIR followed directly by "\resource\Dictionary".
    [[nodiscard]] Text dictionaryPath() const REQUIRES(messengerRole);

private:
    ProcessMessageManager& messenger_;
    LocalizedTexts& texts_;
};
