// SPDX-License-Identifier: MIT
// The container's messages that start, stop and reset the panel's session.
#include "actions/session_events.h"

#include <utility>

#include "base/log.h"
#include "fonts/font_family.h"
#include "messaging/parties.h"
#include "xml/xml_parser.h"

MessageReply SessionEvents::veskerLaunched(TextRef) {
    panelLog(LogLevel::Progress, u"Inside veskerLaunched");
    isVeskerLaunched_ = true;
    sync_.handleOfflineMode();
    sync_.updateFontsStateBasedOnPref();
    return MessageReply::fromStatic(kReplySuccess);
}

// The model and the panel state stay as they are.
MessageReply SessionEvents::veskerTerminated(TextRef) {
    panelLog(LogLevel::Progress, u"Inside veskerTerminated");
    isVeskerLaunched_ = false;
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply SessionEvents::SignInComplete(TextRef payload) {
    panelLog(LogLevel::Progress, u"Inside SignInComplete");
    session_.isSignedIn = true;
    if (!session_.userContextReceived) {
        session_.panelState = PanelState::Welcome;
        session_.isWaiting = false;
        controller_.showScreenForState();
    }
    sync_.updateFontsStateBasedOnPref();
    XMLParser xml;
    if (xml.initWithXMLString(payload)) {
        panelLog(LogLevel::Progress, u"Setting Proxy Credentials");
        Text user;
        Text password;  // never logged
        (void)xml.stringValueForXQuery(u"//SignInData/proxy-preferences/proxy-user", user);
        (void)xml.stringValueForXQuery(u"//SignInData/proxy-preferences/proxy-password", password);
        session_.proxyUser = std::move(user);
        session_.proxyPassword = std::move(password);
    }
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply SessionEvents::SigningOut(const MessageRecord&) {
    panelLog(LogLevel::Progress, u"Inside SigningOut");
    session_.isSignedIn = false;

    // The user interface hears of the sign-out before the model goes.
    panelLog(LogLevel::Progress, u"Sending SigningOut message to UI");
    Text data;
    {
        XMLParser xml;
        if (xml.initWithXMLString(u"<data></data>")) (void)xml.getXMLString(data);
    }
    Text reply;
    messenger_.sendToApplet(reply, parties::kPanelUI.id, parties::kPanelUI.version, u"SIGNOUT", data);

    clearFontFamilies(model_);
    panelLog(LogLevel::Progress, u"Font Structures Erased");

    // Every status member starts over; whether the agent runs, the request
    // GUID, the localized texts and the locale live outside the session and
    // outlive a sign-out. The remembered link is forgotten with its log line.
    links_.resetLastURLClickedState();
    session_.reset();
    return MessageReply::fromStatic(kReplySuccess);
}

MessageReply SessionEvents::OnUIQuit(const MessageRecord& record) {
    session_.uiInstances.erase(record.payload);
    session_.uiUpdatesAllowed = true;
    session_.lastParseResult = ParseResult::NoneYet;
    session_.panelHasFocus = false;
    session_.prefsRequestPending = false;
    return MessageReply::fromStatic(u"0");
}
