// SPDX-License-Identifier: MIT
// The document that asks the container to change the application's
// notification icon.
#include "container/notification_icon_data.h"

#include "xml/xml_text_writer.h"

Text notificationIconName(int32_t iconType) {
    switch (iconType) {
        case 0: return u"sync";
        case 1: return u"syncerror";
        case 2: return u"badge";
        case 3: return u"syncpaused";
        case 4: return u"offline";
        default: return u"normal";
    }
}

// Written as text: the bytes the wrapper's document would serialise to.
Text buildNotificationIconDocument(const NotificationIconData& data) {
    XMLTextWriter xml;
    xml.open(u"NotificationIconData");
    xml.element(u"iconType", notificationIconName(data.iconType));
    xml.element(u"showCount", data.showCount ? u"true" : u"false");
    xml.element(u"count", intToText(data.count));
    xml.close(u"NotificationIconData");
    return xml.take();
}
