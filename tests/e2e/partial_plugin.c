// SPDX-License-Identifier: MIT
/* A plug-in with only one of the three exports: the container must refuse it
 * and name the export that is missing. */
#include "fontspanel/host_interface.h"

FONTSPANEL_EXPORT int32_t initialize(const char16_t* startupXml, const HostCallbacks* callbacks) {
    (void)startupXml;
    (void)callbacks;
    return 0;
}
