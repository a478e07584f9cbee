// SPDX-License-Identifier: MIT
// The worker thread against a real panel: bursts collapse into one update, the
// retry pause holds updates back, a stop ends any sleep at once and is never
// lost, news raised during an update is kept. Waits go through
// WorkerThread::waitUntil, never blind sleeps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/panel_fixture.h"
#include "support/temp_dir.h"
#include "support/traffic.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine; a passing test never waits it out.
constexpr auto kPatience = 10s;

Text pushOf(const Text& family, const Text& fontId) {
    return u"<push><font><id>" + fontId + u"</id><status>activated</status><properties><familyName>" + family +
           u"</familyName><variationName>Regular</variationName><sortOrder>1</sortOrder></properties></font></push>";
}

class WorkerTest : public PanelTest {
protected:
    WorkerThread& worker() { return *panel().workerThread; }

    // A loaded user interface on which fonts show as synced rows.
    void showingView() {
        deliver(u"Init", u"<data><uiInstanceID>ui-1</uiInstanceID></data>");
        deliver(u"velx.fonts.UpdatePreferencesResponse",
                u"<response><status>success</status><requestId>" + Text(kSyncOnRequestId) + u"</requestId></response>");
    }
    // The body has gone to sleep for the first time (a tick or a retry pause).
    [[nodiscard]] bool waitForFirstSleep() {
        return worker().waitUntil([this] { return worker().sleeps() >= 1; }, kPatience);
    }
    // Position of the first logged line with this text; npos when absent.
    size_t lineIndex(const Text& text) const {
        const auto texts = traffic::lineTexts(container);
        const auto it = std::find(texts.begin(), texts.end(), text);
        return it == texts.end() ? std::string::npos : static_cast<size_t>(it - texts.begin());
    }
};

TEST_F(WorkerTest, BurstDuringTheRetryPauseGivesOneUpdateAfterIt) {
    Settings settings = testSettings();
    settings.retryPause = 500ms;  // the burst below takes a few milliseconds, even under a sanitizer
    start(settings);
    showingView();
    panel().session.uiUpdatesAllowed = false;  // as a font retry leaves it
    container.clear();
    ASSERT_TRUE(worker().startWorkerThread());
    ASSERT_TRUE(waitForFirstSleep());

    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(deliverText(u"velx.fonts.FontsInfoPush", pushOf(u"Family" + intToText(i), u"f" + intToText(i))),
                  u"Success");
    }
    ASSERT_TRUE(worker().waitUntil([this] { return worker().cycles() >= 2; }, kPatience));

    EXPECT_EQ(container.loggedCount(u"GlobalMessageHandler: Update"), 1u);
    EXPECT_EQ(container.loggedCount(u"Updating UI"), 1u);
    const size_t before = lineIndex(u"Before Retry Sleep");
    const size_t after = lineIndex(u"After Retry Sleep");
    const size_t update = lineIndex(u"GlobalMessageHandler: Update");
    ASSERT_NE(update, std::string::npos);
    EXPECT_LT(before, after);
    EXPECT_LT(after, update);
    EXPECT_EQ(container.loggedCount(u"FontsInfoPush Message Received from Zindel"), 5u);
    const auto rows = container.sentTo(u"FontsPanel_UI", u"UPDATE_SYNCED_SCREEN");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].payload.find(u"Family4"), Text::npos);
}

// A stop request that comes before the thread has begun its body must stand:
// the body may not overwrite it with "running", or the stopper waits for ever.
TEST_F(WorkerTest, StopRequestedBeforeTheBodyBeginsEndsIt) {
    start();
    worker().stop();  // nothing runs yet: only the request is recorded
    EXPECT_EQ(worker().state, WorkerThread::kStopRequested);
    ASSERT_TRUE(worker().startWorkerThread());
    EXPECT_TRUE(worker().waitUntil([this] { return worker().state == WorkerThread::kNotRunning; }, kPatience));
    EXPECT_EQ(worker().cycles(), 0u);
    EXPECT_EQ(deliverText(u"ShuttingDown"), u"Success");
}

TEST_F(WorkerTest, StopEndsAnySleepAtOnce) {
    const struct {
        const char* name;
        bool retryPause;
        bool byDestructor;
    } cases[] = {
        {"tick, ShuttingDown", false, false},
        {"retry pause, ShuttingDown", true, false},
        {"tick, destructor", false, true},
        {"retry pause, destructor", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings = testSettings();
        settings.workerTick = 1h;
        settings.retryPause = 1h;
        start(settings);
        showingView();
        // Held back as a font retry leaves it, or not.
        panel().session.uiUpdatesAllowed = !c.retryPause;
        container.clear();
        ASSERT_TRUE(worker().startWorkerThread());
        ASSERT_TRUE(waitForFirstSleep());
        deliver(u"velx.fonts.FontsInfoPush", pushOf(u"Alpha", u"a1"));  // raised, but due only after the sleep

        const auto began = Clock::now();
        if (c.byDestructor) {
            manager.reset();
        } else {
            EXPECT_EQ(deliverText(u"ShuttingDown"), u"Success");
            EXPECT_EQ(worker().state, WorkerThread::kNotRunning);
        }
        EXPECT_LT(Clock::now() - began, kPatience);
        EXPECT_EQ(container.loggedCount(u"GlobalMessageHandler: Update"), 0u);
        EXPECT_EQ(container.loggedCount(u"After Retry Sleep"), c.retryPause ? 1u : 0u);
    }
}

TEST_F(WorkerTest, ShuttingDownWithoutAThreadRepliesAtOnce) {
    start();
    EXPECT_EQ(deliverText(u"ShuttingDown"), u"Success");
    EXPECT_EQ(worker().state, WorkerThread::kStopRequested);
    EXPECT_EQ(worker().cycles(), 0u);
}

// News raised while updateUI works (after the worker took the flag, before it
// would clear it) must lead to another update, not be wiped.
TEST_F(WorkerTest, UpdateRaisedDuringAnUpdateIsKept) {
    start();
    showingView();
    std::atomic<bool> raised{false};
    container.respond(u"FontsPanel_UI", u"SWITCH_SCREEN", [this, &raised](const MessageRecord&) {
        if (!raised) {
            // News of a parse, raised from inside the update the way a handler raises it.
            panel().session.modelChanged = true;
            panel().updateSignal.raise();
            raised = true;
        }
        return Text();
    });
    panel().session.previousState = PanelState::Waiting;  // the next update switches to the welcome screen
    panel().session.modelChanged = true;
    panel().updateSignal.raise();
    container.clear();
    ASSERT_TRUE(worker().startWorkerThread());

    EXPECT_TRUE(worker().waitUntil(
        [&] { return raised && !panel().session.modelChanged && !panel().updateSignal.raised(); }, kPatience));
    EXPECT_EQ(container.loggedCount(u"Updating UI"), 2u);
    EXPECT_EQ(traffic::screens(container), std::vector<Text>{u"WelcomeScreen"});
}

// Handlers and the worker at full speed together: every family that was
// applied reaches the user interface, and (under the thread sanitizer) no
// shared member is touched without the lock or an atomic.
TEST_F(WorkerTest, EveryAppliedFamilyReachesTheUserInterface) {
    Settings settings = testSettings();
    settings.startWorker = true;
    start(settings);
    showingView();
    constexpr int kFamilies = 200;
    for (int i = 0; i < kFamilies; ++i) {
        deliver(u"velx.fonts.FontsInfoPush", pushOf(u"Family" + intToText(i), u"f" + intToText(i)));
        if (i % 50 == 0) deliver(u"ShowView", u"<data><isvisible>1</isvisible></data>");
    }
    ASSERT_TRUE(worker().waitUntil([this] { return !panel().updateSignal.raised() && !panel().session.modelChanged; },
                                   kPatience));
    EXPECT_EQ(deliverText(u"ShuttingDown"), u"Success");

    Text allRows;
    for (const MessageRecord& m : container.sentTo(u"FontsPanel_UI", u"UPDATE_SYNCED_SCREEN")) allRows += m.payload;
    for (int i = 0; i < kFamilies; ++i) {
        const Text row = u"<fontFamilyName>Family" + intToText(i) + u"</fontFamilyName>";
        EXPECT_NE(allRows.find(row), Text::npos) << u8(row);
    }
    for (const auto& [name, family] : model().families) EXPECT_FALSE(family.changed) << u8(name);
}

}  // namespace
