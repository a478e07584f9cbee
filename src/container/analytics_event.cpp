// The analytics <event> document.
#include "container/analytics_event.h"

#include "xml/xml_parser.h"

bool AnalyticsEvent::addEventParam(const char16_t* name, const char16_t* value) {
    if (!name || !value) return false;
    params.emplace_back(name, value);
    return true;
}

bool buildEventDocument(const AnalyticsEvent& event, Text& out) {
    XMLParser xml;
    XMLNodeHandle root;
    if (!xml.initWithXMLString(u"<event/>") || !xml.getRootNode(root)) return false;
    if (!xml.addChildToNode(u"eventCode", event.eventCode, root)) return false;
    const std::pair<const char16_t*, const Text*> optional[] = {
        {u"eventSubCode", &event.eventSubCode},
        {u"userGuid", &event.userGuid},
        {u"eventReqActionCode", &event.eventReqActionCode},
        {u"userTID", &event.userTID},
        {u"blob", &event.blob},
    };
    for (const auto& [name, value] : optional) {
        if (!value->empty() && !xml.addChildToNode(name, *value, root)) return false;
    }
    XMLNodeHandle paramData;
    if (!xml.addChildToNode(u"eventParamData", {}, root, paramData)) return false;
    for (const auto& [name, value] : event.params) {
        XMLNodeHandle param;
        if (!xml.addChildToNode(u"eventParam", value, paramData, param)) return false;
        if (!xml.addAttributeToNode(param, u"name", name)) return false;
    }
    Text document;
    if (!xml.getXMLString(document)) return false;
    out = std::move(document);
    return true;
}
