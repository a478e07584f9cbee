// Reading the sync agent's font lists in one walk of the message's document
// and applying each font to the model. Reads exactly what the plain reading
// reads (the wrapper's queries, a second document per font's properties, a
// response's list serialised and parsed again), without those round trips:
// each node is visited once and only the texts that are used are converted.
// The caller holds MessengerLock.
#pragma once

#include <cstdint>

#include "plugin/text.h"
#include "xml/xml_walk.h"

// Parses the message and applies its fonts: mode 0 the `font` children of
// `push` elements, mode 1 those of `fontsInfo` elements. Returns the parse
// result (0 nothing applied, 1 last failure a conflict, 2 last failure a
// download error, 3 applied without failure).
[[nodiscard]] int32_t readFontsMessage(const Text& text, int32_t mode, const Text& locale);

// The fonts list of a FontsInfoResponse: the first `fontsInfo` child of a
// `response` element in document order; null when there is none.
[[nodiscard]] XMLWalkNode findFontsInfoList(const XMLTree& response);
// Applies the fonts of that list as readFontsMessage would apply the list's
// own markup in mode 1; a null list applies nothing and returns 0.
[[nodiscard]] int32_t readFontsInfoList(XMLWalkNode list, const Text& locale);
