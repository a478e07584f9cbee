// SPDX-License-Identifier: MIT
// Deployment settings from the environment: each variable overrides its
// default only when it holds a usable value.
#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

void setVariable(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

TEST(SettingsFromEnvironment, OverridesOnlyWithUsableValues) {
    const Settings defaults;
    const struct {
        const char* tick;
        long long expectedTick;
        const char* host;
        const char16_t* expectedHost;
    } cases[] = {
        {nullptr, defaults.workerTick.count(), nullptr, u"www.tarnis.example"},
        {"50", 50, "support.example", u"support.example"},
        {"0", 0, "", u"www.tarnis.example"},
        {"3600000", 3'600'000, "h\xc3\xa9", u"h\u00e9"},
        {"3600001", defaults.workerTick.count(), nullptr, u"www.tarnis.example"},
        {"-5", defaults.workerTick.count(), nullptr, u"www.tarnis.example"},
        {"12ms", defaults.workerTick.count(), nullptr, u"www.tarnis.example"},
        {"", defaults.workerTick.count(), nullptr, u"www.tarnis.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tick ? c.tick : "(unset)") + " / " + (c.host ? c.host : "(unset)"));
        setVariable("FONTSPANEL_WORKER_TICK_MS", c.tick);
        setVariable("FONTSPANEL_SUPPORT_HOST", c.host);
        const Settings s = Settings::fromEnvironment();
        EXPECT_EQ(s.workerTick.count(), c.expectedTick);
        EXPECT_EQ(s.supportHost, c.expectedHost);
        EXPECT_EQ(s.retryPause, defaults.retryPause);
        EXPECT_EQ(s.fontServiceBaseURL, defaults.fontServiceBaseURL);
    }
    setVariable("FONTSPANEL_WORKER_TICK_MS", nullptr);
    setVariable("FONTSPANEL_SUPPORT_HOST", nullptr);
}

}  // namespace
