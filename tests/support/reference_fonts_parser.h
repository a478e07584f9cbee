// SPDX-License-Identifier: MIT
// The plain reading of the sync agent's font lists, kept beside the library's
// one-pass reader as the reference it must agree with: every font's
// properties serialised into a second document and queried there, and a
// fonts-information response's list serialised and parsed again.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "fonts/font_family.h"

// Applies the message to the model; returns the parse result.
int32_t referenceParseFontsMessage(const Text& text, int32_t mode, const Text& locale, FontModel& model);
// The list of a FontsInfoResponse payload, as the handler hands it on ("" when missing).
Text referenceFontsInfoMarkup(const Text& payload);
