// SPDX-License-Identifier: MIT
// Usage events for the container's analytics extension.
#pragma once

#include <utility>
#include <vector>

#include "base/text.h"

struct AnalyticsEvent {
    std::vector<std::pair<Text, Text>> params;
    Text eventCode;
    Text eventSubCode;
    Text userGuid;
    Text eventReqActionCode;
    Text userTID;
    Text blob;

    // False, and nothing appended, when either text is absent.
    bool addEventParam(const char16_t* name, const char16_t* value);
};

// The <event> document; false and `out` left empty when any step fails.
bool buildEventDocument(const AnalyticsEvent& event, Text& out);
