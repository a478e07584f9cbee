// SPDX-License-Identifier: MIT
// Reading UTF-8 text files: line ends kept, byte-order mark dropped, broken
// sequences replaced, unreadable paths reported.
#include "base/text_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_container.h"
#include "support/temp_dir.h"

namespace {

class TextFileTest : public ::testing::Test {
protected:
    Text write(const std::string& name, const std::string& bytes) { return dir.write(name, bytes); }
    TempDir dir{"fontspanel-readtextfile-\xC3\xA9"};  // a path that is not plain ASCII
};

TEST_F(TextFileTest, AppendsTheWholeTextWithLineEnds) {
    const std::string longLine(3000, 'x');  // longer than any read piece
    const struct {
        const char* name;
        std::string bytes;
        Text expect;
    } cases[] = {
        {"lines kept", "<a>\r\n\xC3\xA9t\xC3\xA9\n" + longLine + "\n\xF0\x9F\x98\x80",
         u"<a>\r\n\u00E9t\u00E9\n" + fromUtf8(longLine) + u"\n\U0001F600"},
        {"byte-order mark dropped", "\xEF\xBB\xBFtext", u"text"},
        {"broken sequence", "a\xC3(b", u"a\uFFFD(b"},
        {"empty file", "", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Text out = u"kept:";
        EXPECT_TRUE(readTextFile(write("file.txt", c.bytes), out));
        EXPECT_EQ(out, u"kept:" + c.expect);
    }
}

TEST_F(TextFileTest, UnreadablePathEmptiesTheText) {
    for (const Text& path : {dir.missing(), fromUtf8(dir.path().string())}) {
        SCOPED_TRACE(u8(path));
        Text out = u"old";
        EXPECT_FALSE(readTextFile(path, out));
        EXPECT_EQ(out, u"");
    }
}

}  // namespace
