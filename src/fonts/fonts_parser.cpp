// Applying the sync agent's font information (a full list or a push of the
// fonts that changed) to the font model, with the family and font names
// localized for the user's locale.
#include "fonts/fonts_parser.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/log.h"
#include "xml/xml_parser.h"

namespace {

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
    NestedFonts(XMLParser& xml, const XMLNodeListHandle& fonts, int32_t count) : xml_(xml) {
        selected_.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            // Every node the font query selects is an element.
            selected_.insert(xml.getNodeAtIndexFromNodeList(fonts, i).id());
        }
    }

    [[nodiscard]] bool insideAnother(const XMLNodeHandle& font) {
        path_.clear();
        bool inside = false;
        for (XMLNodeHandle node = xml_.getParentOfNode(font); node; node = xml_.getParentOfNode(node)) {
            const void* const key = node.id();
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
        for (const void* const key : path_) known_.emplace(key, inside);
        return inside;
    }

private:
    XMLParser& xml_;
    std::unordered_set<const void*> selected_;
    std::unordered_map<const void*, bool> known_;
    std::vector<const void*> path_;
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

ParseResult parseFontsMessage(const Text& text, ParseMode mode, const Text& locale, FontModel& model) {
    if (text.empty()) return ParseResult::Nothing;
    ParseResult result = mode == ParseMode::FontsInfo ? ParseResult::Applied : ParseResult::Nothing;

    XMLParser xml;
    if (!xml.initWithXMLString(text)) return ParseResult::Nothing;
    XMLNodeHandle root;
    if (!xml.getRootNode(root) || !root) return ParseResult::Nothing;

    const char16_t* query = mode == ParseMode::Push        ? u"//push/font"
                            : mode == ParseMode::FontsInfo ? u"//fontsInfo/font"
                                                           : nullptr;
    if (!query) return result;
    int32_t fontCount = 0;
    const XMLNodeListHandle fonts = xml.getNodeListForXQuery(query, &fontCount);
    if (!fonts) return result;

    const LocaleTags tags = localeTags(locale);
    NestedFonts nested(xml, fonts, fontCount);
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
                    result = ParseResult::DownloadFailed;
                } else if (value == u"conflict") {
                    result = ParseResult::Conflict;
                }
            } else if (name == u"conflictingFontName") {
                parsed.font.conflictingFontName = value;
            } else if (name == u"properties") {
                applyProperties(xml, child, locale, tags, parsed);
            }
        }

        applyFontToFamily(model, parsed.familyName, parsed.familyURL, std::move(parsed.font));
        if (result == ParseResult::Nothing) result = ParseResult::Applied;
    }
    return result;
}
