// SPDX-License-Identifier: MIT
// The parts of the hosting contract that the checker judges by table: what a
// container sets in the fields of a record it delivers, and which replies of
// the container the library reads. docs/messages.md gives the same two tables
// for container authors; the checker's tests hold them to these.
#pragma once

#include <cstddef>
#include <string_view>

#include "fontspanel/host_interface.h"
#include "report.h"

namespace fpcheck {

// One field of a delivered record and the rules the checker applies to it.
// Rule::Count ends the list.
struct RecordField {
    const char* name;
    const char16_t* HostMessage::*text;  // the nine texts that must not be null; null for the rest
    Rule rules[3];
};

constexpr Rule kNone = Rule::Count;
constexpr RecordField kRecordFields[] = {
    {"version", nullptr, {Rule::BadVersion, kNone, kNone}},
    {"targetType", &HostMessage::targetType, {Rule::NullText, Rule::LoneSurrogate, kNone}},
    {"targetID", &HostMessage::targetID, {Rule::NullText, Rule::LoneSurrogate, kNone}},
    {"targetVersion", &HostMessage::targetVersion, {Rule::NullText, Rule::LoneSurrogate, kNone}},
    {"targetInstanceID", &HostMessage::targetInstanceID, {Rule::NullText, Rule::LoneSurrogate, kNone}},
    {"sourceID", &HostMessage::sourceID, {Rule::NullText, Rule::LoneSurrogate, kNone}},
    {"sourceVersion", &HostMessage::sourceVersion, {Rule::NullText, Rule::LoneSurrogate, kNone}},
    {"sourceInstanceID", &HostMessage::sourceInstanceID, {Rule::NullText, Rule::LoneSurrogate, kNone}},
    {"message", &HostMessage::message, {Rule::NullText, Rule::LoneSurrogate, kNone}},
    {"payload", &HostMessage::payload, {Rule::NullText, Rule::LoneSurrogate, Rule::PayloadNotXml}},
    {"async", nullptr, {kNone, kNone, kNone}},
    {"flagB", nullptr, {kNone, kNone, kNone}},
    {"flagC", nullptr, {kNone, kNone, kNone}},
    {"extraText", nullptr, {Rule::LoneSurrogate, kNone, kNone}},
    {"flagD", nullptr, {kNone, kNone, kNone}},
    {"flagE", nullptr, {kNone, kNone, kNone}},
    {"flagF", nullptr, {kNone, kNone, kNone}},
};

// Every message the library sends, and whether an empty (or null) reply to it
// is a breach. Only three replies are read so that an empty one does harm: a
// relation the library keeps asking for, a text the user sees as "Undefined",
// and a link result that an empty text turns into "opened". An empty answer to
// the other questions is one the library takes as meant (no configuration
// file, the default locale, a visible panel, an unset preference).
struct SentMessage {
    std::u16string_view name;
    bool emptyReplyIsBreach;
};

constexpr SentMessage kSentMessages[] = {
    {u"VELX.CmdCntr.registerMsg", false},
    {u"GetLocalConfigXmlPath", false},
    {u"GetLocaleForApplet", false},
    {u"LocalizeData", true},
    {u"GetValue", false},
    {u"SetValue", false},
    {u"RegisterProperties", false},
    {u"GetAppletRelation", true},
    {u"IsPanelHidden", false},
    {u"INIT", false},
    {u"SWITCH_SCREEN", false},
    {u"UPDATE_SYNCED_SCREEN", false},
    {u"SIGNOUT", false},
    {u"CreatePrefView", false},
    {u"ShowingPreferences", false},
    {u"ShowView", false},
    {u"UpdatePanelsVisitedStatus", false},
    {u"ShowProxyDialog", false},
    {u"ChangeNotificationIcon", false},
    {u"ShowAlertWithList", false},
    {u"OpenKTXJumpURL", true},
    {u"velx.analytics.qds.sendEvent", false},
    {u"vesk.fonts.FontsInfoRequest", false},
    {u"vesk.fonts.RetryFontSyncRequest", false},
    {u"vesk.fonts.UpdatePreferencesRequest", false},
    {u"tnsproduct.fonts.getGlyphOnFontsSyncStatusResponse", false},
    {u"tnsproduct.fonts.setGlyphOnFontsSyncStatusResponse", false},
};

// True when an empty reply to `name`, sent with async 0, is a breach.
[[nodiscard]] inline bool emptyReplyIsBreach(std::u16string_view name) {
    for (const SentMessage& sent : kSentMessages) {
        if (sent.name == name) return sent.emptyReplyIsBreach;
    }
    return false;
}

}  // namespace fpcheck
