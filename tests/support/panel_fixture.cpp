// PanelTest implementation.
#include "support/panel_fixture.h"

#include "base/log.h"

PanelTest::PanelTest() {
    destroyFontFamilyMap();
    container.installLogging();
}

PanelTest::~PanelTest() {
    manager.reset();
    destroyFontFamilyMap();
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

MessageReply PanelTest::deliverRecord(MessageRecord record) {
    MessageReply reply;
    manager->dispatchMessage(record.message, record.payload, reply, record);
    return reply;
}
