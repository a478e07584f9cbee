// SPDX-License-Identifier: MIT
// GUID texts: registry form, upper-case hex, a fresh value each time.
#include "base/guid.h"

#include <gtest/gtest.h>

#include <set>

#include "support/fake_container.h"

namespace {

TEST(GuidTest, RegistryFormFromARandomSource) {
    std::set<Text> seen;
    for (int i = 0; i < 200; ++i) {
        Text guid;
        ASSERT_TRUE(newGuidText(guid));
        ASSERT_EQ(guid.size(), 38u) << u8(guid);
        for (size_t k = 0; k < guid.size(); ++k) {
            const char16_t c = guid[k];
            if (k == 0) {
                EXPECT_EQ(c, u'{');
            } else if (k == 37) {
                EXPECT_EQ(c, u'}');
            } else if (k == 9 || k == 14 || k == 19 || k == 24) {
                EXPECT_EQ(c, u'-') << u8(guid);
            } else {
                EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << u8(guid);
            }
        }
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
