// SPDX-License-Identifier: MIT
// The synced screen's font rows, built from the model.
#pragma once

#include <functional>

#include "base/text.h"
#include "container/notification_icon_data.h"
#include "fonts/font_family.h"

// The localized texts the rows use; "@#num@#" stands for a number.
struct RowTexts {
    const Text& others;          // "+N Others" of a family with more than four variations
    const Text& syncingOneFont;  // the footer while one font syncs
    const Text& syncingFonts;    // the footer while several fonts sync
};

struct FontRows {
    bool anyChanged = false;  // false: nothing to send, payload and icon stay empty
    Text payload;             // the "UPDATE_SYNCED_SCREEN" document
    NotificationIconData icon;
};

// Called between two families' rows: the caller may let others use the
// model meanwhile (a family the rows have not reached is then written as it
// stands). False ends the rows with nothing to send; their families stay
// changed for the next rows, unless the model was emptied meanwhile.
using RowsPause = std::function<bool()>;

// One row for every family that changed since its last row, then marks
// those families as shown. Costs what changed: the model keeps the list of
// changed families and its totals. Neither locks nor sends: the caller holds
// the model's lock (outside `pause`) and sends the result.
[[nodiscard]] FontRows buildFontRows(FontModel& model, const RowTexts& texts, const RowsPause& pause = {});
