// SPDX-License-Identifier: MIT
// GUID texts for request identifiers.
#pragma once

#include "base/text.h"

// A new GUID in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper
// case, from the system's random source. False, `out` untouched, when no
// random source is available.
bool newGuidText(Text& out);
