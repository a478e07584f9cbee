// SPDX-License-Identifier: MIT
// The local configuration file as initialize meets it: whatever the path
// names, the start neither blocks nor reads more than a small regular file,
// and a file under a folder with a non-ASCII name is found.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/panel_fixture.h"
#include "support/platform.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kRedirection =
    "<Q7Config><redirections><hostRedirections><link><from>https://help.example</from>"
    "<to>https://local.example</to></link></hostRedirections></redirections></Q7Config>";

class ConfigurationFileTest : public PanelTest {
protected:
    // Starts the panel with the configuration at `path`; the time initialize took.
    double startWith(const Text& path) {
        container.reply(u"Q7Prefs_CoreExt", u"GetLocalConfigXmlPath", u"<reply><output>" + path + u"</output></reply>");
        const auto before = Clock::now();
        start();
        return std::chrono::duration<double, std::milli>(Clock::now() - before).count();
    }
    size_t linesStartingWith(const Text& prefix) const {
        size_t n = 0;
        for (const LoggedLine& line : container.lines()) n += line.text.starts_with(prefix);
        return n;
    }
    TempDir dir{"fontspanel-config"};
};

TEST_F(ConfigurationFileTest, AnythingButASmallRegularFileIsRefusedUnread) {
    struct Case {
        const char* name;
        Text path;
    };
    std::vector<Case> cases;
    const fs::path fifo = dir.path() / "fifo.xml";
    if (test_platform::makeFifo(fifo.string())) cases.push_back({"a FIFO nobody writes to", TempDir::text(fifo)});
#if defined(_WIN32)
    cases.push_back({"a device", u"NUL"});
#else
    cases.push_back({"a device that never ends", u"/dev/zero"});
#endif
    fs::create_directories(dir.path() / "folder.xml");
    cases.push_back({"a folder", TempDir::text(dir.path() / "folder.xml")});
    // A well-formed configuration, padded past 1 MiB.
    cases.push_back({"a file over 1 MiB",
                     dir.write("large.xml", kRedirection + "<!--" + std::string(size_t{1} << 20, ' ') + "-->")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.clear();
        const double ms = startWith(c.path);
        EXPECT_LT(ms, 100.0);
        // Refused as an unreadable file is: the same line, no redirections.
        EXPECT_EQ(linesStartingWith(u"Failed to load xml " + c.path + u". system error:"), 1u);
        EXPECT_EQ(panel().context.hostConfiguration(), nullptr);
    }
}

TEST_F(ConfigurationFileTest, AFileOfExactly1MiBIsRead) {
    std::string content = kRedirection + "<!--";
    content += std::string((size_t{1} << 20) - content.size() - 3, ' ') + "-->";
    ASSERT_EQ(content.size(), size_t{1} << 20);
    startWith(dir.write("edge.xml", content));
    ASSERT_NE(panel().context.hostConfiguration(), nullptr);
    EXPECT_EQ(panel().context.hostConfiguration()->redirectURL(u"https://help.example"), u"https://local.example");
}

TEST_F(ConfigurationFileTest, IsFoundUnderFoldersWithNonAsciiNames) {
    const fs::path folder = dir.path() / fs::path(u8"J\u00f6rg") / fs::path(u8"\u65e5\u672c");
    fs::create_directories(folder);
    std::ofstream(folder / "config.xml", std::ios::binary) << kRedirection;
    const Text path = TempDir::text(folder / "config.xml");
    ASSERT_NE(path.find(u"J\u00f6rg"), Text::npos);
    startWith(path);
    ASSERT_NE(panel().context.hostConfiguration(), nullptr);
    EXPECT_EQ(panel().context.hostConfiguration()->redirectURL(u"https://help.example/page?x=1"),
              u"https://local.example/page?x=1");
}

}  // namespace
