// SPDX-License-Identifier: MIT
// The messages the panel answers, one row each. The handler registration, the
// command centre subscription, the fuzz targets, the checker and the
// catalogue's test read this table; adding a message is a row and a handler.
#pragma once

#include <string_view>

enum class HandlerKind : unsigned char {
    Payload,  // the handler reads the payload text
    Record,   // the handler reads the whole record (it answers the sender)
    None,     // subscribed at the command centre, answered by nobody
};

struct PanelMessage {
    std::u16string_view name;
    HandlerKind kind;
    bool viaCommandCentre;  // brought by the command centre, so subscribed there
    bool xmlPayload;        // a payload that is not empty is an XML document
};

namespace panel_messages {
using enum HandlerKind;
inline constexpr bool kCommandCentre = true;
inline constexpr bool kContainer = false;
inline constexpr bool kXml = true;
inline constexpr bool kText = false;

// Rows brought by the command centre are subscribed in the order written here.
inline constexpr PanelMessage kAll[] = {
    {u"Init", Record, kContainer, kXml},
    {u"CreatePrefsView", Payload, kContainer, kText},
    {u"ShowView", Payload, kContainer, kXml},
    {u"ErrorDialogCallBack", Payload, kContainer, kXml},
    {u"RetryFontSyncResponse", Payload, kContainer, kText},
    {u"GetPreferencesMetadata", Payload, kContainer, kText},
    {u"veskerLaunched", Payload, kContainer, kText},
    {u"veskerTerminated", Payload, kContainer, kText},
    {u"SignInComplete", Payload, kContainer, kXml},
    {u"SigningOut", Record, kContainer, kText},
    {u"OnUIQuit", Record, kContainer, kText},
    {u"NoInternetScrimClick", Payload, kContainer, kText},
    {u"proxyCredentialsUpdated", Payload, kContainer, kXml},
    {u"PeriodicRefresh", Payload, kContainer, kText},
    {u"ShuttingDown", Payload, kContainer, kText},
    {u"HandleMessagesFromUI", Payload, kContainer, kXml},
    {u"HandlePrefMessagesFromUI", Payload, kContainer, kXml},
    {u"UserContextData", Payload, kContainer, kXml},
    {u"ShowingPreferences", Payload, kContainer, kText},
    {u"freezePanel", Payload, kContainer, kText},
    {u"unFreezePanel", Payload, kContainer, kText},
    {u"velx.fonts.FontsInfoResponse", Payload, kCommandCentre, kXml},
    {u"velx.fonts.PreferencesResponse", None, kCommandCentre, kText},
    {u"velx.fonts.FontsInfoPush", Payload, kCommandCentre, kXml},
    {u"velx.fonts.RetryFontSyncResponse", Payload, kCommandCentre, kText},
    {u"velx.fonts.UpdatePreferencesResponse", Payload, kCommandCentre, kXml},
    {u"velx.fonts.getGlyphOnFontsSyncStatusRequest", Record, kCommandCentre, kXml},
    {u"velx.fonts.setGlyphOnFontsSyncStatusRequest", Record, kCommandCentre, kXml},
    {u"velx.app.UserContextData", Payload, kCommandCentre, kXml},
};

[[nodiscard]] constexpr const PanelMessage* find(std::u16string_view name) {
    for (const PanelMessage& m : kAll)
        if (m.name == name) return &m;
    return nullptr;
}
}  // namespace panel_messages
