// SPDX-License-Identifier: MIT
// The panel's usage events and how they reach the analytics extension.
#include "container/panel_analytics.h"

#include "messaging/parties.h"

Text PanelAnalytics::sendAnalyticsEvent(const AnalyticsEvent& event) {
    Text document;
    (void)buildEventDocument(event, document);  // a failed build still sends, with an empty payload
    Text reply;
    return messenger_.sendToApplet(reply, parties::kAnalytics.id, parties::kAnalytics.version,
                                   u"velx.analytics.qds.sendEvent", document);
}

void PanelAnalytics::sendLinkEvent(const char16_t* eventCode) {
    if (!eventCode) return;  // no code, no event: a text cannot be made from null
    AnalyticsEvent event;
    event.eventCode = eventCode;
    event.eventSubCode = u"NULL_SUB_CODE";
    sendAnalyticsEvent(event);
}

void PanelAnalytics::sendStartSyncEvent() {
    AnalyticsEvent event;
    event.eventCode = u"VELX_SYNC_ACTION_AND_STATE";
    event.eventSubCode = u"NULL_SUB_CODE";
    event.addEventParam(u"VELX_Sync_Action", u"TurnON");
    event.addEventParam(u"VELX_Action_Triggered_From", u"Fonts");
    event.addEventParam(u"VELX_Action_Target", u"Fonts");
    sendAnalyticsEvent(event);
}

void PanelAnalytics::sendRetryEvent(const Text& fontId) {
    AnalyticsEvent event;
    event.eventCode = u"VELX_FONTS_RETRY";
    event.eventSubCode = u"NULL_SUB_CODE";
    event.addEventParam(u"Product_ID", fontId.c_str());
    sendAnalyticsEvent(event);
}

void PanelAnalytics::sendPanelMaskedEvent() {
    AnalyticsEvent event;
    event.eventCode = u"VELX_PANEL_MASKED";
    event.addEventParam(u"PanelName", u"FONTS_PANEL");
    sendAnalyticsEvent(event);
}
