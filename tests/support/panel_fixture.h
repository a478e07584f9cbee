// SPDX-License-Identifier: MIT
// Fixture for tests of the panel manager: a fresh manager per test, wired to
// a fake container.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "fonts/font_family.h"
#include "plugin/fonts_app_message_manager.h"
#include "support/fake_container.h"

// Failures print the state's number.
inline void PrintTo(PanelState state, std::ostream* os) {
    *os << "PanelState " << static_cast<int>(state);
}
inline void PrintTo(ParseResult result, std::ostream* os) {
    *os << "ParseResult " << static_cast<int>(result);
}

class PanelTest : public ::testing::Test {
protected:
    PanelTest();
    ~PanelTest() override;

    // Worker off, millisecond intervals: tests drive updateUI themselves unless they start it.
    [[nodiscard]] static Settings testSettings();
    [[nodiscard]] static Text startupXml(const Text& appletDIR = u"C:\\Panels\\Fonts");

    // Creates and initializes the manager (initialize's own traffic stays recorded).
    void start(Settings settings = testSettings(), const Text& startup = startupXml());
    // Creates the manager without initialize: identity and callbacks only.
    void construct(Settings settings = testSettings());

    // Delivers through the dispatcher, as processMessage does.
    MessageReply deliver(const Text& message, const Text& payload = {});
    MessageReply deliverRecord(MessageRecord record);
    // The user interface loads: "Init" from view "ui-1". What it sent is cleared.
    void openView();
    // The agent process, sign-in and the user context, as the container announces them.
    void agentLaunched();
    void signIn(const Text& signInData = u"<SignInData/>");
    // A user context with the panel feature enabled or masked and, unless empty,
    // the default font sync feature in this state ("ON" or "OFF").
    void userContext(bool panelEnabled = true, const Text& defaultFontSync = {});
    // The container keeps its scripted replies across start().
    void storedSyncPreference(const Text& value) { container.reply(u"Q7Prefs_CoreExt", u"GetValue", value); }
    // A fresh panel in this state, reached by messages; with a view when asked.
    // Synced always has one: only a view makes the panel choose it, once the
    // agent confirmed sync and sent a font. What it sent is cleared.
    void reach(PanelState state, bool withView = false, Settings settings = testSettings());
    // A click in the user interface on this property, optionally naming a family; the reply.
    Text uiClick(const Text& property, const Text& familyName = {});
    // The reply as a text ("" for an unhandled message).
    Text deliverText(const Text& message, const Text& payload = {}) { return deliver(message, payload).value(); }

    FontsAppMessageManager& panel() { return *manager; }
    // The panel's font model.
    FontModel& model() { return manager->model; }

    FakeContainer container;
    std::unique_ptr<FontsAppMessageManager> manager;
};
