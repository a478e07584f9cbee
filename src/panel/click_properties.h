// SPDX-License-Identifier: MIT
// The properties the user interface's clicks arrive as. One table feeds both
// the start-up registration (in this order) and the click dispatch.
#pragma once

#include <optional>

#include "base/text.h"

enum class Click {
    FooterLink,
    BrowseGlyphOn,
    SyncOn,
    AddFontsFromGlyphOn,
    ManageFonts,
    LearnMore,  // the error dialog of a family
    Retry,      // the failed fonts of a family
    FamilyName,
    ShowFontsTab,
    LearnMoreOnMaskScreen,
};

struct ClickProperty {
    const char16_t* id;
    Click click;
};

inline constexpr ClickProperty kClickProperties[] = {
    {u"handleFooterLinkClick", Click::FooterLink},
    {u"handleBrowseGlyphOnButtonClick", Click::BrowseGlyphOn},
    {u"handleSyncOnButtonClick", Click::SyncOn},
    {u"handleAddFontsFromGlyphOnButtonClick", Click::AddFontsFromGlyphOn},
    {u"handleManageFontsButtonClick", Click::ManageFonts},
    {u"handleLearnMoreLinkClick", Click::LearnMore},
    {u"handleRetryButtonClick", Click::Retry},
    {u"fontFamilyNameClick", Click::FamilyName},
    {u"showFontsTab", Click::ShowFontsTab},
    {u"handleFontsLearnMoreClickOnMaskScreen", Click::LearnMoreOnMaskScreen},
};

// The click a property names; nullopt for any other property.
[[nodiscard]] inline std::optional<Click> clickForProperty(TextView property) {
    for (const ClickProperty& p : kClickProperties) {
        if (property == p.id) return p.click;
    }
    return std::nullopt;
}
