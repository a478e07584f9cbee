// SPDX-License-Identifier: MIT
// The parties the panel addresses, each with the version it speaks, and the
// preference domains it reads and writes. Written once, here.
#pragma once

struct Party {
    const char16_t* id;
    const char16_t* version;
};

namespace parties {
inline constexpr Party kPanel{u"FontsPanel_BL", u"1.0"};  // this library, as the container knows it
inline constexpr Party kPanelUI{u"FontsPanel_UI", u"1.0"};
inline constexpr Party kContainer{u"Q7Container_BL", u"1.0"};
inline constexpr Party kPrefsStore{u"Q7Prefs_CoreExt", u"1.0"};
inline constexpr Party kLocalization{u"LocManager_CoreExt", u"1.0"};
inline constexpr Party kAnalytics{u"Analytics_CoreExt", u"1.0"};
inline constexpr Party kHomePanel{u"HomePanel_BL", u"1.0"};
// Asked about by name only: whether the assets panel is hidden hides this one too.
inline constexpr const char16_t* kAssetsPanelID = u"AssetsPanel_BL";
// The sync agent, reached through the command centre.
inline constexpr const char16_t* kSyncAgentID = u"VESK";
}  // namespace parties

namespace prefs_domains {
inline constexpr const char16_t* kFonts = u"com.tarnis.vel.fonts";  // "fontSync"
inline constexpr const char16_t* kNotifications = u"com.tarnis.vel.notifications";
// The application id under which the container keeps the local configuration's path.
inline constexpr const char16_t* kHostConfiguration = u"com.tarnis.velx.fonts";
}  // namespace prefs_domains
