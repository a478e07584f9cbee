// Applying the sync agent's font information (a full list or a push of the
// fonts that changed) to the font model, with the family and font names
// localized for the user's locale.
#include <mutex>

#include "fonts/font_family.h"
#include "fonts/fonts_reader.h"
#include "plugin/fonts_app_message_manager.h"
#include "plugin/log.h"
#include "xml/xml_walk.h"

namespace {
constexpr int32_t kModePush = 0;
constexpr int32_t kModeFontsInfo = 1;
constexpr int32_t kResultDownloadFailed = 2;
}  // namespace

int32_t FontsAppMessageManager::parseFontsMessage(const Text& text, int32_t mode) {
    return readFontsMessage(text, mode, locale);
}

void FontsAppMessageManager::applyFontsMessage(const Text& text, int32_t mode) {
    std::scoped_lock lock(MessengerLock);
    panelLog(30, u"Zindel Message Received: %s", text);
    finishFontsMessage(parseFontsMessage(text, mode), mode);
}

void FontsAppMessageManager::applyFontsInfoResponse(const Text& payload) {
    // The response is parsed once; its list is read where it stands.
    XMLTree response;
    XMLWalkNode list;
    if (response.load(payload)) list = findFontsInfoList(response);
    std::scoped_lock lock(MessengerLock);
    // The list's markup is written out only for a container that reads the log.
    if (logging::logCallback()) panelLog(30, u"Zindel Message Received: %s", response.markup(list));
    finishFontsMessage(readFontsInfoList(list, locale), kModeFontsInfo);
}

void FontsAppMessageManager::finishFontsMessage(int32_t result, int32_t mode) {
    lastParseResult = result;
    panelLog(30, u"Parsed Zindel Message with return code: %d", result);
    modelChanged = true;
    const bool pinnable = mode == kModePush || (mode == kModeFontsInfo && !refreshPending);
    if (!panelHasFocus && result == kResultDownloadFailed && !isSyncOff && pinnable) {
        panelLog(10, u"Setting Error Pin on Menu Bar");
    }
    if (mode == kModeFontsInfo && refreshPending) refreshPending = false;
    isWaiting = false;
}
