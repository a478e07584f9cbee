// SPDX-License-Identifier: MIT
// The notification icon document: icon names and the three elements.
#include <gtest/gtest.h>

#include "container/notification_icon_data.h"
#include "support/fake_container.h"
#include "xml/xml_parser.h"

namespace {

struct IconCase {
    int32_t iconType;
    bool showCount;
    int32_t count;
    const char16_t* name;
    const char16_t* showCountText;
    const char16_t* countText;
};

TEST(ContainerNotificationIcon, DocumentCarriesNameFlagAndCount) {
    const IconCase cases[] = {
        {5, false, 0, u"normal", u"false", u"0"},  // a fresh record
        {0, false, 0, u"sync", u"false", u"0"},
        {1, false, 0, u"syncerror", u"false", u"0"},
        {2, true, 17, u"badge", u"true", u"17"},
        {3, false, 0, u"syncpaused", u"false", u"0"},
        {4, false, 0, u"offline", u"false", u"0"},
        {-1, false, -3, u"normal", u"false", u"-3"},
        {6, true, INT32_MIN, u"normal", u"true", u"-2147483648"},
    };
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.iconType);
        NotificationIconData data;
        data.iconType = c.iconType;
        data.showCount = c.showCount;
        data.count = c.count;
        const Text expected = Text(u"<NotificationIconData><iconType>") + c.name + u"</iconType><showCount>" +
                              c.showCountText + u"</showCount><count>" + c.countText +
                              u"</count></NotificationIconData>";
        EXPECT_EQ(u8(buildNotificationIconDocument(data)), u8(expected));
        EXPECT_EQ(u8(notificationIconName(c.iconType)), u8(c.name));
    }
}

TEST(ContainerNotificationIcon, FreshRecordIsNormalWithoutCount) {
    const NotificationIconData data;
    XMLParser xml;
    ASSERT_TRUE(xml.initWithXMLString(buildNotificationIconDocument(data)));
    Text value;
    ASSERT_TRUE(xml.stringValueForXQuery(u"/NotificationIconData/iconType", value));
    EXPECT_EQ(u8(value), "normal");
    ASSERT_TRUE(xml.stringValueForXQuery(u"/NotificationIconData/showCount", value));
    EXPECT_EQ(u8(value), "false");
    ASSERT_TRUE(xml.stringValueForXQuery(u"/NotificationIconData/count", value));
    EXPECT_EQ(u8(value), "0");
}

}  // namespace
