// SPDX-License-Identifier: MIT
// Reading Settings from the environment; a malformed value keeps the default.
#include "base/settings.h"

#include <cstdlib>
#include <string>

namespace {
// An unset or empty variable leaves `into` as it was.
void readText(const char* name, Text& into) {
    if (const char* v = std::getenv(name); v && *v) into = fromUtf8(v);
}

void readMillis(const char* name, std::chrono::milliseconds& into) {
    const char* v = std::getenv(name);
    if (!v || !*v) return;
    char* end = nullptr;
    const long long ms = std::strtoll(v, &end, 10);
    // The whole value must be a number from 0 to 3600000: "250" is taken, while "250ms" stops at
    // the m and "-1" fails the range. An overflow clamps to a long long limit and is refused too.
    if (end && *end == '\0' && ms >= 0 && ms <= 3'600'000) into = std::chrono::milliseconds(ms);
}
}  // namespace

Settings Settings::fromEnvironment() {
    Settings s;
    readText("FONTSPANEL_FONT_SERVICE_BASE_URL", s.fontServiceBaseURL);
    readText("FONTSPANEL_SUPPORT_HOST", s.supportHost);
    readMillis("FONTSPANEL_WORKER_TICK_MS", s.workerTick);
    readMillis("FONTSPANEL_RETRY_PAUSE_MS", s.retryPause);
    return s;
}
