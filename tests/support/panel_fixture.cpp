// SPDX-License-Identifier: MIT
// PanelTest implementation.
#include "support/panel_fixture.h"

#include <utility>

#include "base/log.h"

// Puts a panel manager into a wanted state mostly by sending it messages, while the fake container
// answers and records what the manager sends. start() and construct() both replace the manager,
// and the deliver helpers need one of them to have run first, because they use the pointer
// unchecked. deliver() fills in the panel's address and passes the record to deliverRecord(),
// which calls the dispatcher. reach() chains the other helpers and ends by clearing the container,
// so that a test reads just the traffic it causes itself.
PanelTest::PanelTest() {
    container.installLogging();
}

PanelTest::~PanelTest() {
    // The manager goes while the container behind its callbacks is still alive. Member order gives
    // the same sequence, since manager is declared after container, and must stay so.
    manager.reset();
}

Settings PanelTest::testSettings() {
    Settings s;
    s.workerTick = std::chrono::milliseconds(1);
    s.retryPause = std::chrono::milliseconds(20);
    s.startWorker = false;
    s.fontServiceBaseURL = u"https://fonts.example.test/";
    s.supportHost = u"support.example.test";
    return s;
}

Text PanelTest::startupXml(const Text& appletDIR) {
    return u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
           u"<appletInstanceID>inst-1</appletInstanceID><appletDIR>" +
           appletDIR + u"</appletDIR><isHighDPI>0</isHighDPI></CommandLineArguments>";
}

void PanelTest::start(Settings settings, const Text& startup) {
    manager = std::make_unique<FontsAppMessageManager>(std::move(settings));
    const HostCallbacks callbacks = container.callbacks();
    manager->initialize(startup, callbacks);
}

void PanelTest::construct(Settings settings) {
    manager = std::make_unique<FontsAppMessageManager>(std::move(settings));
    // The qualified call runs the base class step and bypasses the override that start() reaches,
    // so nothing the derived initialize adds takes place.
    manager->ProcessMessageManager::initialize(startupXml(), container.callbacks());
}

MessageReply PanelTest::deliver(const Text& message, const Text& payload) {
    MessageRecord record;
    record.targetType = u"Applet";
    record.targetID = u"FontsPanel_BL";
    record.message = message;
    record.payload = payload;
    return deliverRecord(std::move(record));
}

void PanelTest::openView() {
    deliver(u"Init", u"<data><uiInstanceID>ui-1</uiInstanceID></data>");
    container.clear();
}

void PanelTest::agentLaunched() {
    deliver(u"veskerLaunched");
}

void PanelTest::signIn(const Text& signInData) {
    deliver(u"SignInComplete", signInData);
}

void PanelTest::userContext(bool panelEnabled, const Text& defaultFontSync) {
    Text entries = u"<feature-entry id=\"com.tarnis.fram.vel.v1.fontsPanelEnabled\" state=\"";
    entries += panelEnabled ? u"true" : u"false";
    entries += u"\"/>";
    // An empty argument leaves the second entry out altogether, which is a different message from
    // one that carries the entry with the state "OFF".
    if (!defaultFontSync.empty())
        entries +=
            u"<feature-entry id=\"com.tarnis.fram.vel.v1.fonts.defaultFontSync\" state=\"" + defaultFontSync + u"\"/>";
    deliver(u"UserContextData", u"<feature-response>" + entries + u"</feature-response>");
}

Text PanelTest::uiClick(const Text& property, const Text& familyName) {
    Text data;
    if (!familyName.empty())
        data = u"<data><applet><CommandLineArguments><familyName>" + familyName +
               u"</familyName></CommandLineArguments></applet></data>";
    return deliverText(u"HandleMessagesFromUI",
                       u"<propertyChange><propertyID>" + property + u"</propertyID>" + data + u"</propertyChange>");
}

void PanelTest::reach(PanelState state, bool withView, Settings settings) {
    // Scripted before start(), so that the stored value is in place for whatever the manager asks
    // during initialize.
    storedSyncPreference(state == PanelState::SyncOff ? u"OFF" : u"");
    start(std::move(settings));
    switch (state) {
        case PanelState::Waiting:
            if (withView) userContext();  // a view that loads after the context waits for the agent
            break;
        case PanelState::Welcome: withView = true; break;  // the start state of a view before any context
        case PanelState::SyncOff:
            agentLaunched();
            signIn();
            userContext();
            break;
        case PanelState::DefaultSyncOff: userContext(true, u"OFF"); break;
        case PanelState::Synced:
            // Synced needs its view before the two agent responses, so it opens one here and sets
            // withView to false below; otherwise the shared openView() at the end would send a
            // second "Init".
            openView();
            deliver(u"velx.fonts.UpdatePreferencesResponse", u"<response><status>success</status><requestId>" +
                                                                 Text(kSyncOnRequestId) + u"</requestId></response>");
            deliver(u"velx.fonts.FontsInfoResponse",
                    u"<response><status>success</status><fontsInfo><font><id>1</id><status>activated</status>"
                    u"<properties><familyName>Sans</familyName><fullName>Sans 1</fullName></properties></font>"
                    u"</fontsInfo></response>");
            // testSettings() starts no worker, so the panel has to be told to choose its state
            // here.
            panel().controller.updateUI();
            withView = false;
            break;
    }
    if (withView) openView();
    container.clear();
}

MessageReply PanelTest::deliverRecord(MessageRecord record) {
    MessageReply reply;
    // The record is this function's own parameter and stays alive until the dispatch has returned,
    // whatever the view refers to.
    manager->dispatchMessage(MessageView::of(record), reply);
    return reply;
}
