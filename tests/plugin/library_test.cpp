// The built shared library, driven only through the public header, each check
// in a child process of its own so that the library's statics start fresh.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "fontspanel/host_interface.h"
#include "support/fake_container.h"

namespace {

struct Library {
    void* handle = nullptr;
    decltype(&::initialize) init = nullptr;
    decltype(&::processMessage) process = nullptr;
    decltype(&::finalize) fini = nullptr;

    Library() {
        handle = dlopen(FONTSPANEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        init = reinterpret_cast<decltype(init)>(dlsym(handle, "initialize"));
        process = reinterpret_cast<decltype(process)>(dlsym(handle, "processMessage"));
        fini = reinterpret_cast<decltype(fini)>(dlsym(handle, "finalize"));
    }
    ~Library() {
        if (handle) dlclose(handle);
    }
    [[nodiscard]] bool ok() const { return handle && init && process && fini; }
};

struct Message {
    Text texts[9];
    HostMessage host{};
    Message(const Text& name, const Text& payload, const Text& instance = {}) {
        const Text values[9] = {u"Applet", u"FontsPanel_BL", u"1.0", instance, u"Test", u"1.0", u"", name, payload};
        for (int i = 0; i < 9; ++i) texts[i] = values[i];
        host.version = 3;
        const char16_t** fields[] = {&host.targetType,       &host.targetID,       &host.targetVersion,
                                     &host.targetInstanceID, &host.sourceID,       &host.sourceVersion,
                                     &host.sourceInstanceID, &host.message,        &host.payload};
        for (int i = 0; i < 9; ++i) *fields[i] = texts[i].c_str();
    }
};

const char16_t kStartup[] =
    u"<CommandLineArguments><appletID>FontsPanel_BL</appletID><appletVersion>1.0</appletVersion>"
    u"<appletInstanceID>lib-1</appletInstanceID><appletDIR>/opt/panel</appletDIR><isHighDPI>1</isHighDPI>"
    u"</CommandLineArguments>";

// Runs in the child: reports the first broken expectation on stderr and exits 1.
#define CHILD_CHECK(cond)                                         \
    do {                                                          \
        if (!(cond)) {                                            \
            std::fprintf(stderr, "check failed: %s\n", #cond);    \
            std::exit(1);                                         \
        }                                                         \
    } while (0)

void messageBeforeInitializeGetsEmptyReply() {
    Library lib;
    CHILD_CHECK(lib.ok());
    Message m(u"Init", u"<data/>");
    ReleaseFunction release = nullptr;
    const char16_t* reply = lib.process(&m.host, &release);
    CHILD_CHECK(reply && Text(reply).empty() && release == nullptr);
    std::exit(0);
}

void fullSessionThroughTheHeader() {
    Library lib;
    CHILD_CHECK(lib.ok());
    FakeContainer container;
    container.reply(u"LocManager_CoreExt", u"GetLocaleForApplet", u"en_US");
    const HostCallbacks callbacks = container.callbacks();
    CHILD_CHECK(lib.init(kStartup, &callbacks) == 0);
    CHILD_CHECK(container.logged(Text(u"Initialize called: ") + kStartup));
    CHILD_CHECK(container.count(u"VELX.CmdCntr.registerMsg") == 1);
    CHILD_CHECK(container.count(u"RegisterProperties") == 1);
    // Every heap reply the container handed over was released once.
    CHILD_CHECK(container.outstandingReplies() == 0);

    Message unknown(u"Nobody.Knows.This", u"");
    ReleaseFunction release = nullptr;
    CHILD_CHECK(Text(lib.process(&unknown.host, &release)).empty() && release == nullptr);
    CHILD_CHECK(container.logged(u"WARN: Nobody.Knows.This message is not defined"));

    Message shutdown(u"ShuttingDown", u"");
    CHILD_CHECK(Text(lib.process(&shutdown.host, &release)) == u"Success" && release == nullptr);
    CHILD_CHECK(lib.fini(u"bye") == 0);
    CHILD_CHECK(container.logged(u"Finalize called: bye"));
    std::exit(0);
}

TEST(LibraryExports, ExactlyTheThreeEntryPointsAreExported) {
    const std::string command = std::string("nm -D --defined-only ") + FONTSPANEL_LIBRARY_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        const auto space = s.rfind(' ');
        const std::string type = s.size() > 17 ? s.substr(17, 1) : "";
        // Only code and data symbols; absolute version nodes do not count.
        if (space != std::string::npos && type != "A") symbols.insert(s.substr(space + 1));
    }
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(symbols, (std::set<std::string>{"finalize", "initialize", "processMessage"}));
}

TEST(LibraryExports, MessageBeforeInitializeGetsEmptyReply) {
    EXPECT_EXIT(messageBeforeInitializeGetsEmptyReply(), ::testing::ExitedWithCode(0), "");
}

TEST(LibraryExports, SessionThroughThePublicHeader) {
    EXPECT_EXIT(fullSessionThroughTheHeader(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
