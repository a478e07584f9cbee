// SPDX-License-Identifier: MIT
// Reading the sync agent's font information into the font model, in one
// walk of the message's document.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "fonts/font_family.h"
#include "xml/xml_walk.h"

// Which message the text is: a push of changed fonts or the full list.
enum class ParseMode : int32_t { Push = 0, FontsInfo = 1 };

// What a message did to the model, as the panel's state logic reads it.
enum class ParseResult : int32_t {
    Nothing = 0,         // nothing applied
    Conflict = 1,        // a font reported a conflict
    DownloadFailed = 2,  // a font failed to download
    Applied = 3,         // fonts applied, none of them failed
    NoneYet = 4,         // no message parsed since the last reset
};

// The tags of the locale blocks whose names a font takes for `locale`: its
// full tag ("zh_TW" reads "zh-Hant", "zh_CN" "zh-Hans") and its language
// ("fr" of "fr_FR"; empty without an underscore).
struct LocaleTags {
    Text full;
    Text language;
};
[[nodiscard]] LocaleTags localeTagsFor(const Text& locale);

// Applies every font element of the message to `model`, with family and font
// names localized for `locale`. Neither locks nor sends: the caller holds
// whatever guards the model.
[[nodiscard]] ParseResult parseFontsMessage(TextView text, ParseMode mode, const Text& locale, FontModel& model);

// The fonts list of a FontsInfoResponse: the first `fontsInfo` child of a
// `response` element, in document order; null when there is none.
[[nodiscard]] XMLWalkNode findFontsInfoList(const XMLTree& response);
// Applies the fonts of that list exactly as parseFontsMessage would apply the
// list's own markup in FontsInfo mode, but read where it stands: nothing is
// serialised or parsed again. A null list applies nothing (Nothing).
[[nodiscard]] ParseResult parseFontsInfoList(XMLWalkNode list, const Text& locale, FontModel& model);
