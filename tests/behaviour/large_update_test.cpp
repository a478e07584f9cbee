// SPDX-License-Identifier: MIT
// The rows of a large model while the container keeps talking to the panel:
// a click is answered between two families' rows and the rows stay the same;
// "ShuttingDown" ends the rows unsent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <thread>

#include "base/log.h"
#include "support/panel_fixture.h"

namespace {

constexpr int kFamilies = 20000;
constexpr char16_t kFamilyLine[] = u"Updating Font : %s , Font prevStatus = %d, currStatus = %d";

// The log callback of these tests: at the first family's line it tells the
// test the rows have begun, and holds the update there until `release`
// holds, so that what the test delivers meets the rows under way.
std::atomic<int> gFamilyLines{0};
std::atomic<bool> gRowsBegun{false};
bool (*gRelease)() = nullptr;
NamedLock* gPanelLock = nullptr;
WorkerThread* gPanelWorker = nullptr;

void holdingLog(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t* format,
                ...) {
    if (TextView(format) != TextView(kFamilyLine)) return;
    if (gFamilyLines.fetch_add(1) == 0) {
        gRowsBegun = true;
        while (!gRelease()) std::this_thread::yield();
    }
}

class LargeUpdateTest : public PanelTest {
protected:
    // The synced screen with one font in each of kFamilies families, their
    // rows not sent yet; the log is the holding one from here on.
    void reachWithModel(Settings settings = testSettings()) {
        reach(PanelState::Synced, false, std::move(settings));
        gPanelLock = &panel().MessengerLock;
        gPanelWorker = panel().workerThread.get();
        gFamilyLines = 0;
        gRowsBegun = false;
        logging::setLogCallback(holdingLog);
        Text list = u"<response><status>success</status><fontsInfo>";
        for (int i = 0; i < kFamilies; ++i) {
            const Text n = intToText(i);
            list += u"<font><id>f" + n + u"</id><status>" + (i % 3 ? u"activated" : u"downloading") +
                    u"</status><properties><familyName>Family " + n + u"</familyName><variationName>Regular" +
                    u"</variationName></properties></font>";
        }
        deliver(u"velx.fonts.FontsInfoResponse", list + u"</fontsInfo></response>");
    }
    void waitForTheRows() {
        while (!gRowsBegun) std::this_thread::yield();
    }
    Text rowsSent() {
        const auto rows = container.sentTo(u"FontsPanel_UI", u"UPDATE_SYNCED_SCREEN");
        return rows.size() == 1 ? rows[0].payload : Text(u"(" + intToText(static_cast<int32_t>(rows.size())) + u")");
    }
    void TearDown() override { container.installLogging(); }
};

TEST_F(LargeUpdateTest, AClickIsAnsweredBetweenTwoFamiliesRowsAndTheRowsStayTheSame) {
    gRelease = [] { return true; };
    reachWithModel();
    container.clear();
    // The rows of every family in an update nothing interrupts, then again.
    const auto markAll = [this] {
        MessengerGuard lock(panel().MessengerLock);
        for (auto& [key, family] : model().families) markFamilyChanged(model(), family);
        // Every family changed, as a whole new list leaves it, without parsing one.
        panel().session.modelChanged = true;
        return model().families.size();
    };
    const size_t families = markAll();
    panel().controller.updateUI();
    const Text uninterrupted = rowsSent();
    ASSERT_NE(uninterrupted.find(u"Family 19999"), Text::npos);
    markAll();
    container.clear();

    gRelease = [] { return gPanelLock->contended(); };
    gFamilyLines = 0;
    gRowsBegun = false;
    std::thread worker([this] { panel().controller.updateUI(); });
    waitForTheRows();
    (void)uiClick(u"handleFooterLinkClick");
    const int familiesBeforeTheReply = gFamilyLines;
    const bool rowsBeforeTheReply = container.count(u"UPDATE_SYNCED_SCREEN") > 0;
    worker.join();

    EXPECT_FALSE(rowsBeforeTheReply);
    EXPECT_LT(familiesBeforeTheReply, kFamilies);
    EXPECT_EQ(gFamilyLines, static_cast<int>(families));
    const Text rows = rowsSent();
    const auto differ = std::mismatch(rows.begin(), rows.end(), uninterrupted.begin(), uninterrupted.end());
    EXPECT_TRUE(rows == uninterrupted) << "the rows differ from unit " << (differ.first - rows.begin()) << ": "
                                       << u8(rows.substr(differ.first - rows.begin(), 120));
}

TEST_F(LargeUpdateTest, ShuttingDownEndsTheRowsUnsentAndTheFamiliesStayChanged) {
    Settings settings = testSettings();
    settings.startWorker = true;
    gRelease = [] { return gPanelWorker && gPanelWorker->state == WorkerThread::kStopRequested; };
    reachWithModel(settings);
    waitForTheRows();
    EXPECT_EQ(deliverText(u"ShuttingDown"), u"Success");

    EXPECT_EQ(panel().workerThread->state, WorkerThread::kNotRunning);
    EXPECT_LT(gFamilyLines, kFamilies);
    EXPECT_EQ(container.count(u"UPDATE_SYNCED_SCREEN"), 0u);
    MessengerGuard lock(panel().MessengerLock);
    EXPECT_EQ(takeChangedFamilies(model()).size(), static_cast<size_t>(kFamilies));
}

}  // namespace
