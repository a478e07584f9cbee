// SPDX-License-Identifier: MIT
// The reference reading of the agent's font lists: the wrapper's queries and
// maps, a second document per font's properties.
#include "support/reference_fonts_parser.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/log.h"
#include "fonts/font_family.h"
#include "xml/xml_parser.h"

namespace {

// Applies an agent font list to a model by the most direct route, as a yardstick for the library's
// own reader. referenceParseFontsMessage() selects the font elements, passes over those nested in
// another selected one, gathers the fields of the rest into a ParsedFont and applies them in
// document order. applyProperties() reads the plain names from the node itself and the localized
// ones from a second document made of its markup. The return code starts from the mode and is
// changed by the statuses met on the way.
struct LocaleTags {
    Text full;
    Text language;
};

LocaleTags localeTags(const Text& locale) {
    LocaleTags tags;
    const size_t underscore = locale.find(u'_');
    // Without an underscore the language stays empty: "de_DE" gives "de", while plain "de" is kept
    // in full alone.
    if (underscore != Text::npos) tags.language = locale.substr(0, underscore);
    // Both Chinese locales become script tags, so "zh_TW" is looked up as "zh-Hant" or "zh". Other
    // locales keep their underscore: "fr_FR" stays as it is, and a block tagged "fr" matches
    // through the language.
    tags.full = locale == u"zh_TW" ? Text(u"zh-Hant") : locale == u"zh_CN" ? Text(u"zh-Hans") : locale;
    return tags;
}

Text valueOf(const TextMap& map, const Text& key) {
    const auto it = map.find(key);
    return it == map.end() ? Text() : it->second;
}

struct ParsedFont {
    FontEntry font;
    Text familyName;
    Text familyURL;
};

void applyProperties(XMLParser& xml, const XMLNodeHandle& properties, const Text& locale, const LocaleTags& tags,
                     ParsedFont& parsed) {
    // The result can be ignored: markup starts empty, and the parser refuses an empty text, so a
    // failure here costs just the localized names.
    Text markup;
    (void)xml.getXMLStringOfNode(properties, markup);
    const TextMap values = xml.getMapFromNode(properties);

    Text localizedFullName;
    Text localizedFamilyName;
    XMLParser localized;
    if (localized.initWithXMLString(markup)) {
        panelLog(LogLevel::Detail, u"Current OS Locale: %s", locale);
        int32_t count = 0;
        const XMLNodeListHandle blocks = localized.getNodeListForXQuery(u"//properties/i18n/locales/locale", &count);
        for (int32_t i = 0; i < count; ++i) {
            const XMLNodeHandle block = localized.getNodeAtIndexFromNodeList(blocks, i);
            if (!block) continue;
            const TextMap fields = localized.getMapFromNode(block);
            const Text tag = valueOf(fields, u"ianaTag");
            // The loop goes on after a match, so the last matching block decides both names,
            // whether it matched by full tag or by language.
            if (tag == tags.full || tag == tags.language) {
                localizedFullName = valueOf(fields, u"fullName");
                localizedFamilyName = valueOf(fields, u"familyName");
            }
        }
    }

    parsed.familyName = valueOf(values, u"familyName");
    parsed.font.variationName = valueOf(values, u"variationName");
    parsed.font.sortOrder = valueOf(values, u"sortOrder");
    parsed.familyURL = valueOf(values, u"familyURL");
    parsed.font.fullName = valueOf(values, u"fullName");
    // A localized name replaces the plain one when it has text; a block with just one of the two
    // names leaves the other as it was.
    if (!localizedFullName.empty()) parsed.font.fullName = localizedFullName;
    if (!localizedFamilyName.empty()) parsed.familyName = localizedFamilyName;
}

// A font inside another selected font is part of that font's content.
bool insideAnother(XMLParser& xml, const XMLNodeHandle& font, const std::unordered_set<const void*>& selected) {
    // Starts at the parent, because the font itself is in the set and would otherwise count as its
    // own container.
    for (XMLNodeHandle node = xml.getParentOfNode(font); node; node = xml.getParentOfNode(node)) {
        if (selected.count(node.id()) != 0) return true;
    }
    return false;
}

}  // namespace

int32_t referenceParseFontsMessage(const Text& text, int32_t mode, const Text& locale, FontModel& model) {
    if (text.empty()) return 0;
    // Mode 1 starts at 3, and mode 0 reaches 3 once a font has been applied with no special
    // status. A text that is empty or does not parse returns 0 in both modes.
    int32_t result = mode == 1 ? 3 : 0;
    XMLParser xml;
    if (!xml.initWithXMLString(text)) return 0;
    XMLNodeHandle root;
    if (!xml.getRootNode(root) || !root) return 0;
    const char16_t* query = mode == 0 ? u"//push/font" : mode == 1 ? u"//fontsInfo/font" : nullptr;
    if (!query) return result;
    int32_t fontCount = 0;
    const XMLNodeListHandle fonts = xml.getNodeListForXQuery(query, &fontCount);
    if (!fonts) return result;

    std::unordered_set<const void*> selected;
    // The whole set is built before the first font is examined, so the nesting test knows every
    // selected element.
    for (int32_t i = 0; i < fontCount; ++i) selected.insert(xml.getNodeAtIndexFromNodeList(fonts, i).id());
    const LocaleTags tags = localeTags(locale);
    for (int32_t i = 0; i < fontCount; ++i) {
        const XMLNodeHandle element = xml.getNodeAtIndexFromNodeList(fonts, i);
        if (!element || insideAnother(xml, element, selected)) continue;
        int32_t childCount = 0;
        const XMLNodeListHandle children = xml.getChildNodeListOfNode(element, &childCount);
        if (!children) continue;
        ParsedFont parsed;
        for (int32_t c = 0; c < childCount; ++c) {
            const XMLNodeHandle child = xml.getNodeAtIndexFromNodeList(children, c);
            if (!child) continue;
            const TextMap field = xml.getMapOfNode(child);
            if (field.empty()) continue;
            // The map of a single node holds one pair, its name and its text. An element without
            // text gave an empty map above and leaves the field at its default.
            const auto& [name, value] = *field.begin();
            if (name == u"id") {
                parsed.font.id = value;
            } else if (name == u"status") {
                // An unknown status text leaves the default status in place. The two texts below
                // also set the return code, and the last one in the list wins: a conflict followed
                // by a failed download returns 2.
                if (const auto status = fontStatusFromText(value)) parsed.font.status = *status;
                if (value == u"downloadFailed") {
                    result = 2;
                } else if (value == u"conflict") {
                    result = 1;
                }
            } else if (name == u"conflictingFontName") {
                parsed.font.conflictingFontName = value;
            } else if (name == u"properties") {
                applyProperties(xml, child, locale, tags, parsed);
            }
        }
        applyFontToFamily(model, parsed.familyName, parsed.familyURL, std::move(parsed.font));
        if (result == 0) result = 3;
    }
    return result;
}

Text referenceFontsInfoMarkup(const Text& payload) {
    Text markup;
    XMLParser xml;
    if (xml.initWithXMLString(payload)) {
        const XMLNodeHandle node = xml.getNodeForXQuery(u"//response/fontsInfo");
        if (node) (void)xml.getXMLStringOfNode(node, markup);
    }
    return markup;
}
