// Applying the sync agent's font information (a full list or a push of the
// fonts that changed) to the font model, with the family and font names
// localized for the user's locale.
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fonts/font_family.h"
#include "plugin/fonts_app_message_manager.h"
#include "plugin/log.h"
#include "xml/xml_parser.h"

namespace {

constexpr int32_t kModePush = 0;
constexpr int32_t kModeFontsInfo = 1;

constexpr int32_t kResultNothing = 0;
constexpr int32_t kResultConflict = 1;
constexpr int32_t kResultDownloadFailed = 2;
constexpr int32_t kResultApplied = 3;

// The two tags a locale block may carry to match the user's locale: the
// locale itself (Chinese ones in their script form) and its language alone.
struct LocaleTags {
    Text full;
    Text language;
};

[[nodiscard]] LocaleTags localeTags(const Text& locale) {
    LocaleTags tags;
    const size_t underscore = locale.find(u'_');
    if (underscore != Text::npos) tags.language = locale.substr(0, underscore);
    if (locale == u"zh_TW") {
        tags.full = u"zh-Hant";
    } else if (locale == u"zh_CN") {
        tags.full = u"zh-Hans";
    } else {
        tags.full = locale;
    }
    return tags;
}

// Keys made once: TextMap lookups take a Text.
const Text kIanaTag = u"ianaTag";
const Text kFullName = u"fullName";
const Text kFamilyName = u"familyName";
const Text kVariationName = u"variationName";
const Text kSortOrder = u"sortOrder";
const Text kFamilyURL = u"familyURL";

[[nodiscard]] const Text& valueOf(const TextMap& map, const Text& key) {
    static const Text kEmpty;
    const auto it = map.find(key);
    return it == map.end() ? kEmpty : it->second;
}

// Tells the selected font elements that lie inside another selected one.
// Such an element is part of the outer font's content, not a font of the
// message; applying it as well would read the outer subtree once per nested
// font, the square of the nesting depth. Every node is walked once.
class NestedFonts {
public:
    explicit NestedFonts(const XMLNodeList& fonts) {
        selected_.reserve(fonts.size());
        for (const pugi::xpath_node& font : fonts) selected_.insert(font.node().internal_object());
    }

    [[nodiscard]] bool insideAnother(const XMLNodeHandle& font) {
        path_.clear();
        bool inside = false;
        for (pugi::xml_node node = font.node().parent(); node; node = node.parent()) {
            pugi::xml_node_struct* const key = node.internal_object();
            if (const auto known = known_.find(key); known != known_.end()) {
                inside = known->second;
                break;
            }
            path_.push_back(key);
            if (selected_.count(key) != 0) {
                inside = true;
                break;
            }
        }
        // Each node passed is inside a font exactly when the answer is yes.
        for (pugi::xml_node_struct* const key : path_) known_.emplace(key, inside);
        return inside;
    }

private:
    std::unordered_set<pugi::xml_node_struct*> selected_;
    std::unordered_map<pugi::xml_node_struct*, bool> known_;
    std::vector<pugi::xml_node_struct*> path_;
};

// What one font element says, before it is applied to the model.
struct ParsedFont {
    FontEntry font;
    Text familyName;
    Text familyURL;
};

// The plain property values, then the localized names of the last locale
// block that matches the user's locale.
void applyProperties(XMLParser& xml, const XMLNodeHandle& properties, const Text& locale, const LocaleTags& tags,
                     ParsedFont& parsed) {
    Text markup;
    (void)xml.getXMLStringOfNode(properties, markup);
    const TextMap values = xml.getMapFromNode(properties);

    Text localizedFullName;
    Text localizedFamilyName;
    XMLParser localized;
    if (localized.initWithXMLString(markup)) {
        panelLog(10, u"Current OS Locale: %s", locale);
        int32_t count = 0;
        const XMLNodeListHandle blocks = localized.getNodeListForXQuery(u"//properties/i18n/locales/locale", &count);
        for (int32_t i = 0; i < count; ++i) {
            const XMLNodeHandle block = localized.getNodeAtIndexFromNodeList(blocks, i);
            if (!block) continue;
            const TextMap fields = localized.getMapFromNode(block);
            const Text& tag = valueOf(fields, kIanaTag);
            if (tag == tags.full || tag == tags.language) {
                localizedFullName = valueOf(fields, kFullName);
                localizedFamilyName = valueOf(fields, kFamilyName);
            }
        }
    }

    parsed.familyName = valueOf(values, kFamilyName);
    parsed.font.variationName = valueOf(values, kVariationName);
    parsed.font.sortOrder = valueOf(values, kSortOrder);
    parsed.familyURL = valueOf(values, kFamilyURL);
    parsed.font.fullName = valueOf(values, kFullName);
    if (!localizedFullName.empty()) parsed.font.fullName = std::move(localizedFullName);
    if (!localizedFamilyName.empty()) parsed.familyName = std::move(localizedFamilyName);
}

}  // namespace

int32_t FontsAppMessageManager::parseFontsMessage(const Text& text, int32_t mode) {
    if (text.empty()) return kResultNothing;
    int32_t result = mode == kModeFontsInfo ? kResultApplied : kResultNothing;

    XMLParser xml;
    if (!xml.initWithXMLString(text)) return kResultNothing;
    XMLNodeHandle root;
    if (!xml.getRootNode(root) || !root) return kResultNothing;
    (void)getFontFamilyMap();

    const char16_t* query = mode == kModePush ? u"//push/font" : mode == kModeFontsInfo ? u"//fontsInfo/font" : nullptr;
    if (!query) return result;
    int32_t fontCount = 0;
    const XMLNodeListHandle fonts = xml.getNodeListForXQuery(query, &fontCount);
    if (!fonts) return result;

    const LocaleTags tags = localeTags(locale);
    NestedFonts nested(*fonts);
    for (int32_t i = 0; i < fontCount; ++i) {
        const XMLNodeHandle element = xml.getNodeAtIndexFromNodeList(fonts, i);
        if (!element || nested.insideAnother(element)) continue;
        int32_t childCount = 0;
        const XMLNodeListHandle children = xml.getChildNodeListOfNode(element, &childCount);
        if (!children) continue;

        ParsedFont parsed;
        for (int32_t c = 0; c < childCount; ++c) {
            // Text between the children is no field; skipping it also spares a null-node log line.
            const XMLNodeHandle child = xml.getNodeAtIndexFromNodeList(children, c);
            if (!child) continue;
            const TextMap field = xml.getMapOfNode(child);
            if (field.empty()) continue;
            const auto& [name, value] = *field.begin();
            if (name == u"id") {
                parsed.font.id = value;
            } else if (name == u"status") {
                if (const auto status = fontStatusFromText(value)) parsed.font.status = *status;
                if (value == u"downloadFailed") {
                    result = kResultDownloadFailed;
                } else if (value == u"conflict") {
                    result = kResultConflict;
                }
            } else if (name == u"conflictingFontName") {
                parsed.font.conflictingFontName = value;
            } else if (name == u"properties") {
                applyProperties(xml, child, locale, tags, parsed);
            }
        }

        applyFontToFamily(parsed.familyName, parsed.familyURL, std::move(parsed.font));
        if (result == kResultNothing) result = kResultApplied;
    }
    return result;
}

void FontsAppMessageManager::applyFontsMessage(const Text& text, int32_t mode) {
    std::scoped_lock lock(MessengerLock);
    panelLog(30, u"Zindel Message Received: %s", text);
    const int32_t result = parseFontsMessage(text, mode);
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
