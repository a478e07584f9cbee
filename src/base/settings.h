// SPDX-License-Identifier: MIT
// Every value the library leaves to deployment, with its default. The exports'
// panel reads overrides from FONTSPANEL_* environment variables; tests pass
// their own Settings to the manager.
#pragma once

#include <chrono>

#include "base/text.h"

struct Settings {
    // Font service web site; ends with "/". Redirected by the host
    // configuration before use.
    Text fontServiceBaseURL = u"https://fonts.glyphon.example/";  // FONTSPANEL_FONT_SERVICE_BASE_URL
    // Host of the vendor's customer-support page (http://<host>/go/customer_support).
    Text supportHost = u"www.tarnis.example";  // FONTSPANEL_SUPPORT_HOST
    // Worker thread: regular tick and the pause after a font retry.
    std::chrono::milliseconds workerTick{1000};   // FONTSPANEL_WORKER_TICK_MS
    std::chrono::milliseconds retryPause{4000};   // FONTSPANEL_RETRY_PAUSE_MS
    // Tests that drive updateUI themselves turn the worker off.
    bool startWorker = true;

    // Defaults overridden by whichever FONTSPANEL_* variables are set and valid.
    [[nodiscard]] static Settings fromEnvironment();
};
