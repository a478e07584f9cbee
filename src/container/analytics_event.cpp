// SPDX-License-Identifier: MIT
// The analytics <event> document.
#include "container/analytics_event.h"

#include <new>
#include <utility>

#include "xml/xml_text_writer.h"

bool AnalyticsEvent::addEventParam(const char16_t* name, const char16_t* value) {
    if (!name || !value) return false;
    params.emplace_back(name, value);
    return true;
}

// Written as text: the bytes the wrapper's document would serialise to.
bool buildEventDocument(const AnalyticsEvent& event, Text& out) {
    try {
        XMLTextWriter xml;
        xml.open(u"event");
        xml.element(u"eventCode", event.eventCode);
        const std::pair<const char16_t*, const Text*> optional[] = {
            {u"eventSubCode", &event.eventSubCode},
            {u"userGuid", &event.userGuid},
            {u"eventReqActionCode", &event.eventReqActionCode},
            {u"userTID", &event.userTID},
            {u"blob", &event.blob},
        };
        for (const auto& [name, value] : optional) {
            if (!value->empty()) xml.element(name, *value);
        }
        xml.open(u"eventParamData");
        for (const auto& [name, value] : event.params) {
            xml.open(u"eventParam");
            xml.attribute(u"name", name);
            xml.text(value);
            xml.close(u"eventParam");
        }
        xml.close(u"eventParamData");
        xml.close(u"event");
        out = xml.take();
        return true;
    } catch (const std::bad_alloc&) {
        return false;  // the output text stays as it was
    }
}
