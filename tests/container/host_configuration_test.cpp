// SPDX-License-Identifier: MIT
// Host configuration: the path request, loading the configuration file's link
// redirections, and the rewriting of addresses through them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "container/host_configuration.h"
#include "support/fake_container.h"
#include "support/temp_dir.h"
#include "support/panel_fixture.h"
#include "xml/xml_parser.h"

namespace {

namespace fs = std::filesystem;


std::string redirectionsFile(const std::string& links) {
    return "<Q7Config><other><link><from>x</from><to>y</to></link></other>"
           "<redirections><hostRedirections>" +
           links + "</hostRedirections></redirections></Q7Config>";
}

class HostConfigTest : public ::testing::Test {
protected:
    HostConfigTest() {
        container.installLogging();
        callbacks.sendCallback = container.callbacks().sendCallback;
    }

    void answerPath(const Text& path) {
        container.reply(u"Q7Prefs_CoreExt", u"GetLocalConfigXmlPath", u"<reply><output>" + path + u"</output></reply>");
    }

    // A loaded configuration holding these links (fails the test when it does not load).
    [[nodiscard]] HostConfiguration loaded(const std::string& links) {
        answerPath(dir.write("config.xml", redirectionsFile(links)));
        HostConfiguration config = make();
        EXPECT_TRUE(config.load());
        return config;
    }

    [[nodiscard]] HostConfiguration make() {
        return HostConfiguration(&callbacks, u"FontsPanel_BL", u"1.0", u"inst-1", u"Q7Prefs_CoreExt", u"1.0",
                                 u"com.tarnis.velx.fonts");
    }

    FakeContainer container;
    CallbackBlock callbacks;
    TempDir dir{"fontspanel-hostconfig"};
};

TEST_F(HostConfigTest, AsksThePreferenceStoreForThePathOnce) {
    answerPath(dir.write("config.xml", redirectionsFile("")));
    HostConfiguration config = make();
    ASSERT_TRUE(config.load());

    const auto sent = container.sent();
    ASSERT_EQ(sent.size(), 1u);
    const MessageRecord& request = sent[0];
    EXPECT_EQ(request.message, u"GetLocalConfigXmlPath");
    EXPECT_EQ(request.targetType, u"Applet");
    EXPECT_EQ(request.targetID, u"Q7Prefs_CoreExt");
    EXPECT_EQ(request.targetVersion, u"1.0");
    EXPECT_EQ(request.sourceID, u"FontsPanel_BL");
    EXPECT_EQ(request.sourceVersion, u"1.0");
    EXPECT_EQ(request.sourceInstanceID, u"inst-1");
    EXPECT_EQ(request.async, 0);
    EXPECT_EQ(u8(request.payload), "<q7prefs><appID>com.tarnis.velx.fonts</appID></q7prefs>");
}

TEST_F(HostConfigTest, LoadFailsWithoutAUsableFile) {
    struct Case {
        const char* name;
        Text reply;        // "@" stands for the written file's path, MISSING for one that does not exist
        std::string file;  // content of the written file
    };
    const Case cases[] = {
        {"empty answer", u"", {}},
        {"answer is not XML", u"Success", {}},
        {"answer without output", u"<reply><path>@</path></reply>", redirectionsFile("")},
        {"empty output", u"<reply><output/></reply>", {}},
        {"file missing", u"<reply><output>MISSING</output></reply>", {}},
        {"file not XML", u"<reply><output>@</output></reply>", "this is not <xml"},
        {"file empty", u"<reply><output>@</output></reply>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Text path = dir.write("config.xml", c.file);
        const Text answer = replaceAll(replaceAll(c.reply, u"@", path), u"MISSING", dir.missing());
        container.reply(u"Q7Prefs_CoreExt", u"GetLocalConfigXmlPath", answer);
        HostConfiguration config = make();
        EXPECT_FALSE(config.load());
        EXPECT_TRUE(config.redirections().empty());
    }
}

TEST_F(HostConfigTest, ReadsEachCompleteLinkAndKeepsTheFirstOfADuplicate) {
    const HostConfiguration config = loaded(
        "<link><from>https://a.example</from><to>https://b.example</to></link>"
        "<link><from>only-from</from></link>"
        "<link><to>only-to</to></link>"
        "<link><from>https://a.example</from><to>https://later.example</to></link>"
        "<link><from>plain.example</from><to>other.example</to></link>");
    const std::map<Text, Text> expected = {
        {u"https://a.example", u"https://b.example"},
        {u"plain.example", u"other.example"},
    };
    EXPECT_EQ(config.redirections(), expected);
}

// The single pass over the links must read exactly what the positional
// queries "link[i]/from" and "link[i]/to" read, including awkward content.
TEST_F(HostConfigTest, MatchesThePositionalQueriesOfTheLinks) {
    const std::string links =
        "<link><to>t0</to><from>f0</from></link>"                        // order of children does not matter
        "<link><from>f1<b>bold</b>tail</from><to>t1</to></link>"         // mixed content: whole string value
        "<link><from>f2</from><from>f2-second</from><to>t2</to></link>"  // the first from counts
        "<link><from/><to>t3</to></link>"                                // an empty from is present
        "<link><from><![CDATA[f4&<]]></from><to>t4</to></link>"          // CDATA text
        "<link><from>f5</from></link>"                                   // no to
        "<link>  </link>";                                               // nothing
    const HostConfiguration config = loaded(links);

    XMLParser oracle;
    ASSERT_TRUE(oracle.initWithXMLString(fromUtf8(redirectionsFile(links))));
    int32_t count = 0;
    (void)oracle.getNodeListForXQuery(u"//Q7Config/redirections/hostRedirections/link", &count);
    ASSERT_EQ(count, 7);
    std::map<Text, Text> expected;
    for (int32_t i = 0; i < count; ++i) {
        const Text link = u"//Q7Config/redirections/hostRedirections/link[" + intToText(i) + u"]";
        Text from;
        Text to;
        if (oracle.stringValueForXQuery(link + u"/from", from) && oracle.stringValueForXQuery(link + u"/to", to))
            expected.emplace(from, to);
    }
    EXPECT_EQ(config.redirections(), expected);
    EXPECT_EQ(config.redirections().size(), 5u);
    EXPECT_EQ(config.redirections().at(u"f1boldtail"), u"t1");
    EXPECT_EQ(config.redirections().at(u""), u"t3");
    EXPECT_EQ(config.redirections().at(u"f4&<"), u"t4");
}

TEST_F(HostConfigTest, DeeplyNestedTextIsReadWithoutRecursion) {
    constexpr int kDepth = 145000;  // the file stays under the 1 MiB a configuration may have
    std::string from = "<from>";
    for (int i = 0; i < kDepth; ++i) from += "<a>";
    from += "deep";
    for (int i = 0; i < kDepth; ++i) from += "</a>";
    from += "</from>";
    const HostConfiguration config = loaded("<link>" + from + "<to>t</to></link>");
    const std::map<Text, Text> expected = {{u"deep", u"t"}};
    EXPECT_EQ(config.redirections(), expected);
}

// Links are read in document order across every block that the path selects.
TEST_F(HostConfigTest, ReadsLinksOfEveryRedirectionsBlock) {
    answerPath(dir.write("config.xml",
                         "<Q7Config><redirections><hostRedirections>"
                         "<link><from>a</from><to>1</to></link>"
                         "</hostRedirections><hostRedirections>"
                         "<link><from>b</from><to>2</to></link>"
                         "<link><from>a</from><to>3</to></link>"
                         "</hostRedirections></redirections></Q7Config>"));
    HostConfiguration config = make();
    ASSERT_TRUE(config.load());
    const std::map<Text, Text> expected = {{u"a", u"1"}, {u"b", u"2"}};
    EXPECT_EQ(config.redirections(), expected);
}

TEST_F(HostConfigTest, AFileWithoutLinksLeavesEveryAddressAlone) {
    const HostConfiguration config = loaded("");
    EXPECT_TRUE(config.redirections().empty());
    EXPECT_EQ(config.redirectURL(u"https://fonts.example/d/x?locale=en_US"), u"https://fonts.example/d/x?locale=en_US");
    EXPECT_EQ(config.redirectURL(u""), u"");
}

TEST_F(HostConfigTest, RedirectsByFullAddressThenSchemeAndHostThenHost) {
    const HostConfiguration config = loaded(
        "<link><from>https://fonts.example/d/abc</from><to>https://mirror.example/page</to></link>"
        "<link><from>https://fonts.example</from><to>https://staging.example</to></link>"
        "<link><from>fonts.example</from><to>host-only.example</to></link>"
        "<link><from>http://bare.example</from><to>http://bare-target.example</to></link>"
        "<link><from>bare.example</from><to>never.example</to></link>"
        "<link><from>twice.example</from><to>t.example</to></link>");
    struct Case {
        Text in;
        Text out;
    };
    const Case cases[] = {
        // the whole address (query aside) wins, and the query is kept
        {u"https://fonts.example/d/abc?locale=en_US", u"https://mirror.example/page?locale=en_US"},
        {u"https://fonts.example/d/abc", u"https://mirror.example/page"},
        // scheme and host: every occurrence of that exact text
        {u"https://fonts.example/d/other?u=https://fonts.example/x",
         u"https://staging.example/d/other?u=https://staging.example/x"},
        // another scheme falls through to the host alone
        {u"http://fonts.example/d/other?locale=", u"http://host-only.example/d/other?locale="},
        // no scheme reads as http://: that key is chosen, but its text is not in
        // the address, so nothing changes and the host-only key is not tried
        {u"bare.example/path", u"bare.example/path"},
        {u"http://bare.example/path", u"http://bare-target.example/path"},
        // host-only replacement continues after each inserted text
        {u"ftp://twice.example/twice.example", u"ftp://t.example/t.example"},
        // nothing matches
        {u"https://elsewhere.example/fonts.example", u"https://elsewhere.example/fonts.example"},
        {u"https://FONTS.example/", u"https://FONTS.example/"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.in));
        EXPECT_EQ(u8(config.redirectURL(c.in)), u8(c.out));
    }
}

class HostConfigPanelTest : public PanelTest {
protected:
    TempDir dir{"fontspanel-hostconfig"};
};

TEST_F(HostConfigPanelTest, ThePanelKeepsTheConfigurationOnlyWhenItLoads) {
    container.reply(u"Q7Prefs_CoreExt", u"GetLocalConfigXmlPath", u"<reply><output>" + dir.missing() + u"</output></reply>");
    start();
    EXPECT_EQ(container.sentTo(u"Q7Prefs_CoreExt", u"GetLocalConfigXmlPath").size(), 1u);
    EXPECT_EQ(panel().context.hostConfiguration(), nullptr);

    const Text path = dir.write("config.xml", redirectionsFile("<link><from>a</from><to>b</to></link>"));
    container.reply(u"Q7Prefs_CoreExt", u"GetLocalConfigXmlPath", u"<reply><output>" + path + u"</output></reply>");
    start();
    ASSERT_NE(panel().context.hostConfiguration(), nullptr);
    EXPECT_EQ(panel().context.hostConfiguration()->redirections().size(), 1u);
}

}  // namespace
