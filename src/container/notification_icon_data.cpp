// The document that asks the container to change the application's
// notification icon.
#include "container/notification_icon_data.h"

#include "xml/xml_parser.h"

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

Text buildNotificationIconDocument(const NotificationIconData& data) {
    XMLParser xml;
    XMLNodeHandle root;
    if (!xml.initWithXMLString(u"<NotificationIconData/>") || !xml.getRootNode(root) || !root) return {};
    xml.addChildToNode(u"iconType", notificationIconName(data.iconType), root);
    xml.addChildToNode(u"showCount", data.showCount ? u"true" : u"false", root);
    xml.addChildToNode(u"count", intToText(data.count), root);
    Text payload;
    xml.getXMLString(payload);
    return payload;
}
