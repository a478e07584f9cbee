// SPDX-License-Identifier: MIT
// Applying the sync agent's font information (a full list or a push of the
// fonts that changed) to the font model, with the family and font names
// localized for the user's locale, in one walk of the message's document.
//
// What is read is exactly what the plain reading reads (the wrapper's
// queries, a second document per font's properties, a response's list
// serialised and parsed again), without those round trips: each node is
// visited once and only the texts that are used are converted.
//
// Texts are read as the plain reading's documents hold them: the message's
// own document (TextReading::Direct), or a document parsed from markup the
// wrapper wrote out (TextReading::Reparsed): the properties' second document,
// a response's list.
#include "fonts/fonts_parser.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "fonts/font_family.h"

namespace {

using Reading = TextReading;

// The element after `cur` in document order below `top`, not entering
// `cur`'s own subtree; null at the end. Without recursion: documents may
// nest deeply.
[[nodiscard]] XMLWalkNode nextElementAfter(XMLWalkNode cur, XMLWalkNode top) {
    while (cur != top) {
        if (const XMLWalkNode next = cur.nextSiblingElement()) return next;
        cur = cur.parentElement();
    }
    return {};
}

// Every element below `top` in document order; `visit` returns whether to
// enter the element's subtree.
template <typename Visit>
void walkElements(XMLWalkNode top, Visit visit) {
    XMLWalkNode cur = top.firstChildElement();
    while (cur) {
        if (visit(cur)) {
            if (const XMLWalkNode child = cur.firstChildElement()) {
                cur = child;
                continue;
            }
        }
        cur = nextElementAfter(cur, top);
    }
}

[[nodiscard]] bool isAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

[[nodiscard]] Text toText(std::string_view utf8) {
    Text text;
    text.reserve(utf8.size());
    appendFromUtf8(utf8, text);
    return text;
}

// The same into a text kept from font to font, so that its buffer is reused.
void assignText(std::string_view utf8, Text& text) {
    text.clear();
    appendFromUtf8(utf8, text);
}

// A locale block's tag against one of the user's: as UTF-16 texts compare.
class LocaleTag {
public:
    explicit LocaleTag(Text tag) : text_(std::move(tag)), utf8_(toUtf8(text_)) {}

    [[nodiscard]] bool matches(std::string_view tag) const {
        // An ASCII tag equals the text exactly when the bytes are equal; any
        // other is compared as the UTF-16 it reads as.
        if (isAscii(tag)) return tag == utf8_;
        return toText(tag) == text_;
    }

private:
    Text text_;
    std::string utf8_;
};

// The five plain properties, read as the wrapper's child map reads them:
// the first child of that name whose text is not empty.
struct Properties {
    enum Field { FamilyName, VariationName, SortOrder, FamilyURL, FullName, Count };
    std::string_view values[Count];
    std::string storage[Count];  // for values not viewed in the document
    bool found[Count] = {};

    void clear() {
        for (int i = 0; i < Count; ++i) {
            values[i] = {};
            found[i] = false;
        }
    }
};

[[nodiscard]] int propertyField(XMLWalkNode child) {
    // The name is fetched once: each fetch is a call into the XML library.
    const std::string_view name = child.name();
    switch (name.empty() ? '\0' : name[0]) {
        case 'f':
            if (name == "familyName") return Properties::FamilyName;
            if (name == "familyURL") return Properties::FamilyURL;
            if (name == "fullName") return Properties::FullName;
            return -1;
        case 'v': return name == "variationName" ? Properties::VariationName : -1;
        case 's': return name == "sortOrder" ? Properties::SortOrder : -1;
        default: return -1;
    }
}

class FontsReader {
public:
    FontsReader(FontModel& model, const Text& locale, Reading reading, ParseResult result)
        : model_(model),
          locale_(locale),
          full_(fullTag(locale)),
          language_(languageTag(locale)),
          reading_(reading),
          result_(result) {}

    // Applies every font child of a `parentName` element below `top` (and of
    // `top` itself), in document order. A selected font inside another one is
    // part of that font's content, so a font's subtree is not searched.
    void readFonts(XMLWalkNode top, const char* parentName) {
        walkElements(top, [&](XMLWalkNode element) {
            if (!element.nameIs("font") || !element.parentElement().nameIs(parentName)) return true;
            readFont(element);
            return false;
        });
    }

    [[nodiscard]] ParseResult result() const { return result_; }

private:
    static Text fullTag(const Text& locale) {
        if (locale == u"zh_TW") return u"zh-Hant";
        if (locale == u"zh_CN") return u"zh-Hans";
        return locale;
    }
    static Text languageTag(const Text& locale) {
        const size_t underscore = locale.find(u'_');
        return underscore == Text::npos ? Text() : locale.substr(0, underscore);
    }

    [[nodiscard]] std::string_view textOf(XMLWalkNode element, Reading reading) {
        return element.text(reading, text_, run_);
    }

    void readFont(XMLWalkNode font) {
        if (!font.hasChildren(reading_, run_)) return;
        FontEntry& entry = entry_;
        entry.id.clear();
        entry.fullName.clear();
        entry.status = FontStatus::Deactivated;
        entry.conflictingFontName.clear();
        entry.variationName.clear();
        entry.sortOrder.clear();
        Text& familyName = familyName_;
        Text& familyURL = familyURL_;
        familyName.clear();
        familyURL.clear();
        for (XMLWalkNode child = font.firstChildElement(); child; child = child.nextSiblingElement()) {
            const char* name = child.name();
            if (std::string_view(name) == "properties") {
                if (!child.hasText(reading_, run_)) continue;
                readProperties(child, entry, familyName, familyURL);
                continue;
            }
            const bool isId = std::string_view(name) == "id";
            const bool isStatus = !isId && std::string_view(name) == "status";
            const bool isConflict = !isId && !isStatus && std::string_view(name) == "conflictingFontName";
            if (!isId && !isStatus && !isConflict) continue;
            const std::string_view value = textOf(child, reading_);
            if (value.empty()) continue;
            if (isId) {
                assignText(value, entry.id);
            } else if (isConflict) {
                assignText(value, entry.conflictingFontName);
            } else {
                if (const auto status = fontStatusFromUtf8(value)) entry.status = *status;
                if (value == "downloadFailed") {
                    result_ = ParseResult::DownloadFailed;
                } else if (value == "conflict") {
                    result_ = ParseResult::Conflict;
                }
            }
        }
        applyFontToFamily(model_, familyName, familyURL, entry);
        if (result_ == ParseResult::Nothing) result_ = ParseResult::Applied;
    }

    static std::optional<FontStatus> fontStatusFromUtf8(std::string_view text) {
        if (text == "activated") return FontStatus::Activated;
        if (text == "deactivated") return FontStatus::Deactivated;
        if (text == "downloading") return FontStatus::Downloading;
        if (text == "downloadFailed") return FontStatus::DownloadFailed;
        if (text == "conflict") return FontStatus::Conflict;
        return std::nullopt;
    }

    // One walk of the subtree: its children give the plain values (the first
    // of each name whose text is not empty, as the wrapper's child map reads
    // them), and every properties/i18n/locales/locale element, in document
    // order, may give localized names (the last whose tag matches wins).
    void readProperties(XMLWalkNode properties, FontEntry& entry, Text& familyName, Text& familyURL) {
        plain_.clear();
        localizedFullName_.clear();
        localizedFamilyName_.clear();
        XMLWalkNode cur = properties.firstChildElement();
        int depth = 1;
        while (cur) {
            if (depth == 1) {
                const int field = propertyField(cur);
                if (field >= 0 && !plain_.found[field]) {
                    plain_.values[field] = cur.text(reading_, plain_.storage[field], run_);
                    plain_.found[field] = !plain_.values[field].empty();
                }
            } else if (depth >= 3 && cur.nameIs("locale")) {
                readLocaleBlock(cur);
            }
            if (const XMLWalkNode child = cur.firstChildElement()) {
                cur = child;
                ++depth;
                continue;
            }
            for (;;) {
                if (const XMLWalkNode next = cur.nextSiblingElement()) {
                    cur = next;
                    break;
                }
                cur = cur.parentElement();
                if (--depth == 0) {
                    cur = {};
                    break;
                }
            }
        }

        // The properties' markup always loads as a document of its own.
        panelLog(10, u"Current OS Locale: %s", locale_);

        assignText(localizedFamilyName_.empty() ? plain_.values[Properties::FamilyName] : localizedFamilyName_,
                   familyName);
        assignText(plain_.values[Properties::VariationName], entry.variationName);
        assignText(plain_.values[Properties::SortOrder], entry.sortOrder);
        assignText(plain_.values[Properties::FamilyURL], familyURL);
        assignText(localizedFullName_.empty() ? plain_.values[Properties::FullName] : localizedFullName_,
                   entry.fullName);
    }

    void readLocaleBlock(XMLWalkNode block) {
        const XMLWalkNode locales = block.parentElement();
        if (!locales.nameIs("locales")) return;
        const XMLWalkNode i18n = locales.parentElement();
        if (!i18n.nameIs("i18n") || !i18n.parentElement().nameIs("properties")) return;

        enum { Tag, FullName, FamilyName, Count };
        std::string_view fields[Count];
        bool found[Count] = {};
        for (XMLWalkNode child = block.firstChildElement(); child; child = child.nextSiblingElement()) {
            const std::string_view name = child.name();
            int field = -1;
            if (name == "ianaTag") {
                field = Tag;
            } else if (name == "fullName") {
                field = FullName;
            } else if (name == "familyName") {
                field = FamilyName;
            }
            if (field < 0 || found[field]) continue;
            fields[field] = child.text(Reading::Reparsed, blockStorage_[field], run_);
            found[field] = !fields[field].empty();
        }
        if (full_.matches(fields[Tag]) || language_.matches(fields[Tag])) {
            localizedFullName_.assign(fields[FullName]);
            localizedFamilyName_.assign(fields[FamilyName]);
        }
    }

    FontModel& model_;
    const Text& locale_;
    const LocaleTag full_;
    const LocaleTag language_;
    const Reading reading_;
    ParseResult result_;
    Properties plain_;
    std::string localizedFullName_;
    std::string localizedFamilyName_;
    // A locale block's tag, full name and family name, where not viewed in the document.
    std::string blockStorage_[3];
    std::string text_;
    std::string run_;
    // The font being read and its family's texts, kept for their buffers.
    FontEntry entry_;
    Text familyName_;
    Text familyURL_;
};

}  // namespace

ParseResult parseFontsMessage(const Text& text, ParseMode mode, const Text& locale, FontModel& model) {
    if (text.empty()) return ParseResult::Nothing;
    const ParseResult result = mode == ParseMode::FontsInfo ? ParseResult::Applied : ParseResult::Nothing;
    XMLTree tree;
    if (!tree.load(text)) return ParseResult::Nothing;
    const char* parentName = mode == ParseMode::Push ? "push" : mode == ParseMode::FontsInfo ? "fontsInfo" : nullptr;
    if (!parentName) return result;
    FontsReader reader(model, locale, Reading::Direct, result);
    reader.readFonts(tree.root(), parentName);
    return reader.result();
}

XMLWalkNode findFontsInfoList(const XMLTree& response) {
    XMLWalkNode found;
    walkElements(response.root(), [&](XMLWalkNode element) {
        if (found) return false;
        if (element.nameIs("fontsInfo") && element.parentElement().nameIs("response")) {
            found = element;
            return false;
        }
        return true;
    });
    return found;
}

ParseResult parseFontsInfoList(XMLWalkNode list, const Text& locale, FontModel& model) {
    if (!list || !list.isElement()) return ParseResult::Nothing;
    FontsReader reader(model, locale, Reading::Reparsed, ParseResult::Applied);
    // The list element is the root of its own document there: its font
    // children count, and so do those of any fontsInfo element inside it.
    reader.readFonts(list, "fontsInfo");
    return reader.result();
}
