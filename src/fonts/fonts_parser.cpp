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

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"
#include "fonts/font_family.h"

namespace {

using Reading = TextReading;
using Kind = XMLWalkNode::Kind;

// Open elements' names during a walk, the walk's top first: an element's
// ancestors are known without asking the tree.
using OpenNames = std::vector<const char*>;

// Every element below the element whose parts are `top`, in document order;
// `visit(element, parts, open)` returns whether to enter the element's
// subtree, `open.back()` being its parent's name. Each node's parts are read
// once. Without recursion: documents may nest deeply.
template <typename Visit>
void walkElements(const XMLWalkParts& top, OpenNames& open, Visit visit) {
    open.assign(1, top.name);
    XMLWalkNode cur = top.firstChild;
    while (cur) {
        const XMLWalkParts parts = cur.parts();
        if (parts.kind == Kind::Element && visit(cur, parts, std::as_const(open)) && parts.firstChild) {
            open.push_back(parts.name);
            cur = parts.firstChild;
            continue;
        }
        XMLWalkNode next = parts.nextSibling;
        while (!next && open.size() > 1) {
            open.pop_back();
            cur = cur.parentElement();
            next = cur.nextSibling();
        }
        cur = next;
    }
}

// UTF-8 into a text kept from font to font, so that its buffer is reused.
void assignText(std::string_view utf8, Text& text) {
    text.clear();
    appendFromUtf8(utf8, text);
}

// A UTF-8 text converted, kept with its source so that the same text is
// not converted again.
class ConvertedText {
public:
    void assign(std::string_view utf8) {
        if (utf8 == source_) return;
        source_.assign(utf8);
        assignText(utf8, text_);
    }
    [[nodiscard]] const Text& text() const { return text_; }

private:
    std::string source_;
    Text text_;
};

// A locale block's tag against one of the user's: as UTF-16 texts compare.
class LocaleTag {
public:
    explicit LocaleTag(Text tag) : text_(std::move(tag)), utf8_(toUtf8(text_)) {}

    [[nodiscard]] bool matches(std::string_view tag) const {
        // An ASCII tag equals the text exactly when the bytes are equal; any
        // other is compared as the UTF-16 it reads as.
        if (isAscii(tag)) return tag == utf8_;
        return fromUtf8(tag) == text_;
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

[[nodiscard]] int propertyField(const char* name) {
    switch (name[0]) {
        case 'f':
            if (elementNameIs<"familyName">(name)) return Properties::FamilyName;
            if (elementNameIs<"familyURL">(name)) return Properties::FamilyURL;
            if (elementNameIs<"fullName">(name)) return Properties::FullName;
            return -1;
        case 'v': return elementNameIs<"variationName">(name) ? Properties::VariationName : -1;
        case 's': return elementNameIs<"sortOrder">(name) ? Properties::SortOrder : -1;
        default: return -1;
    }
}

class FontsReader {
public:
    FontsReader(FontModel& model, const Text& locale, Reading reading, ParseResult result)
        : model_(model),
          locale_(locale),
          full_(localeTagsFor(locale).full),
          language_(localeTagsFor(locale).language),
          reading_(reading),
          result_(result) {}

    // Applies every font child of a `parentName` element below `top` (and of
    // `top` itself), in document order. A selected font inside another one is
    // part of that font's content, so a font's subtree is not searched.
    void readFonts(XMLWalkNode top, const char* parentName) {
        walkElements(top.parts(), fontsOpen_,
                     [&](XMLWalkNode element, const XMLWalkParts& parts, const OpenNames& open) {
                         if (!elementNameIs<"font">(parts.name) || std::strcmp(open.back(), parentName) != 0)
                             return true;
                         readFont(element, parts);
                         return false;
                     });
    }

    [[nodiscard]] ParseResult result() const { return result_; }

private:
    void readFont(XMLWalkNode font, const XMLWalkParts& fontParts) {
        // An embedded first text counts as a child node.
        if (!fontParts.firstChild && !*fontParts.value) return;
        if (reading_ == Reading::Reparsed && !font.hasChildren(reading_)) return;
        FontEntry& entry = entry_;
        entry.id.clear();
        entry.fullName.clear();
        entry.status = FontStatus::Deactivated;
        entry.conflictingFontName.clear();
        entry.variationName.clear();
        entry.sortOrder.clear();
        familyView_ = {};
        familyURLView_ = {};
        for (XMLWalkNode child = fontParts.firstChild; child;) {
            const XMLWalkParts parts = child.parts();
            if (parts.kind == Kind::Element) readFontField(child, parts, entry);
            child = parts.nextSibling;
        }
        // Fonts come family by family: a family's texts are converted once.
        family_.assign(familyView_);
        familyURL_.assign(familyURLView_);
        applyFontToFamily(model_, family_.text(), familyURL_.text(), entry);
        if (result_ == ParseResult::Nothing) result_ = ParseResult::Applied;
    }

    void readFontField(XMLWalkNode child, const XMLWalkParts& parts, FontEntry& entry) {
        const char* name = parts.name;
        if (elementNameIs<"properties">(name)) {
            if (child.hasText(reading_)) readProperties(parts, entry);
            return;
        }
        const bool isId = elementNameIs<"id">(name);
        const bool isStatus = !isId && elementNameIs<"status">(name);
        const bool isConflict = !isId && !isStatus && elementNameIs<"conflictingFontName">(name);
        if (!isId && !isStatus && !isConflict) return;
        const std::string_view value = child.text(parts, reading_, text_, run_);
        if (value.empty()) return;
        if (isId) {
            assignText(value, entry.id);
            // The font is applied once its properties are read.
            model_.homes.prefetch(entry.id);
        } else if (isConflict) {
            assignText(value, entry.conflictingFontName);
        } else if (const auto status = fontStatusFromUtf8(value)) {
            entry.status = *status;
            if (*status == FontStatus::DownloadFailed) {
                result_ = ParseResult::DownloadFailed;
            } else if (*status == FontStatus::Conflict) {
                result_ = ParseResult::Conflict;
            }
        }
    }

    // As fontStatusFromText reads the same text: the wire texts are short
    // and ASCII, so any other text names no status.
    static std::optional<FontStatus> fontStatusFromUtf8(std::string_view text) {
        char16_t units[16];
        if (text.size() > std::size(units)) return std::nullopt;
        for (size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x80) return std::nullopt;
            units[i] = byte;
        }
        return fontStatusFromText(TextView(units, text.size()));
    }

    // One walk of the subtree: its children give the plain values (the first
    // of each name whose text is not empty, as the wrapper's child map reads
    // them), and every properties/i18n/locales/locale element, in document
    // order, may give localized names (the last whose tag matches wins).
    void readProperties(const XMLWalkParts& propertiesParts, FontEntry& entry) {
        plain_.clear();
        localizedFullName_.clear();
        localizedFamilyName_.clear();
        walkElements(propertiesParts, propertiesOpen_,
                     [&](XMLWalkNode element, const XMLWalkParts& parts, const OpenNames& open) {
                         const size_t depth = open.size();
                         if (depth == 1) {
                             const int field = propertyField(parts.name);
                             if (field >= 0 && !plain_.found[field]) {
                                 plain_.values[field] = element.text(parts, reading_, plain_.storage[field], run_);
                                 plain_.found[field] = !plain_.values[field].empty();
                             }
                             return true;
                         }
                         if (depth >= 3 && elementNameIs<"locale">(parts.name) &&
                             elementNameIs<"locales">(open[depth - 1]) && elementNameIs<"i18n">(open[depth - 2]) &&
                             elementNameIs<"properties">(open[depth - 3])) {
                             return readLocaleBlock(parts);
                         }
                         return true;
                     });

        // The properties' markup always loads as a document of its own.
        panelLog(LogLevel::Detail, u"Current OS Locale: %s", locale_);

        // Valid until the next properties element is read.
        familyView_ = localizedFamilyName_.empty() ? plain_.values[Properties::FamilyName]
                                                   : std::string_view(localizedFamilyName_);
        familyURLView_ = plain_.values[Properties::FamilyURL];
        assignText(plain_.values[Properties::VariationName], entry.variationName);
        assignText(plain_.values[Properties::SortOrder], entry.sortOrder);
        assignText(localizedFullName_.empty() ? plain_.values[Properties::FullName] : localizedFullName_,
                   entry.fullName);
    }

    // Returns whether the block's subtree goes deeper than its children,
    // where more blocks may stand; its children are read here.
    bool readLocaleBlock(const XMLWalkParts& blockParts) {
        enum { Tag, FullName, FamilyName, Count };
        std::string_view fields[Count];
        bool found[Count] = {};
        bool deeper = false;
        for (XMLWalkNode child = blockParts.firstChild; child;) {
            const XMLWalkParts parts = child.parts();
            const XMLWalkNode next = parts.nextSibling;
            if (parts.firstChild) deeper = true;
            if (parts.kind == Kind::Element) {
                int field = -1;
                if (elementNameIs<"ianaTag">(parts.name)) {
                    field = Tag;
                } else if (elementNameIs<"fullName">(parts.name)) {
                    field = FullName;
                } else if (elementNameIs<"familyName">(parts.name)) {
                    field = FamilyName;
                }
                if (field >= 0 && !found[field]) {
                    fields[field] = child.text(parts, Reading::Reparsed, blockStorage_[field], run_);
                    found[field] = !fields[field].empty();
                }
            }
            child = next;
        }
        if (full_.matches(fields[Tag]) || language_.matches(fields[Tag])) {
            localizedFullName_.assign(fields[FullName]);
            localizedFamilyName_.assign(fields[FamilyName]);
        }
        return deeper;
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
    // For the walks of the message and of a font's properties, which nest.
    OpenNames fontsOpen_;
    OpenNames propertiesOpen_;
    // The font being read, kept for its buffers.
    FontEntry entry_;
    // Its family's name and address as read, and as converted.
    std::string_view familyView_;
    std::string_view familyURLView_;
    ConvertedText family_;
    ConvertedText familyURL_;
};

}  // namespace

LocaleTags localeTagsFor(const Text& locale) {
    LocaleTags tags;
    if (locale == u"zh_TW") {
        tags.full = u"zh-Hant";
    } else if (locale == u"zh_CN") {
        tags.full = u"zh-Hans";
    } else {
        tags.full = locale;
    }
    const size_t underscore = locale.find(u'_');
    if (underscore != Text::npos) tags.language = locale.substr(0, underscore);
    return tags;
}

ParseResult parseFontsMessage(TextView text, ParseMode mode, const Text& locale, FontModel& model) {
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
    const XMLWalkNode root = response.root();
    if (!root) return found;
    OpenNames open;
    walkElements(root.parts(), open, [&](XMLWalkNode element, const XMLWalkParts& parts, const OpenNames& names) {
        if (found) return false;
        if (elementNameIs<"fontsInfo">(parts.name) && elementNameIs<"response">(names.back())) {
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
