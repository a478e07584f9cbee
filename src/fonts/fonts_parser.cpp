// Applying the sync agent's font information (a full list or a push of the
// fonts that changed) to the font model, with the family and font names
// localized for the user's locale, in one walk of the message's document.
//
// What is read is exactly what the plain reading reads (the wrapper's
// queries, a second document per font's properties, a response's list
// serialised and parsed again), without those round trips: each node is
// visited once and only the texts that are used are converted.
//
// Two readings of a text exist. Direct: the text of an element as the parsed
// document holds it. Reparsed: the same text after the element's markup was
// written out and parsed again, which is how the properties' second document
// and a response's list see it: control characters other than tab, line feed
// and carriage return are dropped on the way out, adjacent text nodes become
// one, text that is then whitespace only disappears, and line ends are
// normalised on the way back in. A second round trip changes nothing more.
#include "fonts/fonts_parser.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "fonts/font_family.h"

namespace {

enum class Reading { Direct, Reparsed };

[[nodiscard]] bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One run of adjacent text nodes, as the second parse turns it into one node (or none).
void appendReparsedRun(std::string_view run, std::string& out) {
    bool blank = true;
    for (const char c : run) {
        if (!isXmlSpace(c)) {
            blank = false;
            break;
        }
    }
    if (blank) return;
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i] != '\r') {
            out.push_back(run[i]);
        } else {
            out.push_back('\n');
            if (i + 1 < run.size() && run[i + 1] == '\n') ++i;
        }
    }
}

void appendWithoutControls(const char* value, std::string& run) {
    for (const char* p = value; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') run.push_back(static_cast<char>(c));
    }
}

// The text content of an element (all text below it, in document order),
// without recursion: documents may nest deeply.
void appendText(XMLWalkNode top, Reading reading, std::string& out, std::string& run) {
    XMLWalkNode cur = top.firstChild();
    while (cur) {
        switch (cur.kind()) {
            case XMLWalkNode::Kind::Element:
                if (const XMLWalkNode child = cur.firstChild()) {
                    cur = child;
                    continue;
                }
                break;
            case XMLWalkNode::Kind::CData: out += cur.value(); break;
            case XMLWalkNode::Kind::Text:
                if (reading == Reading::Direct) {
                    out += cur.value();
                } else {
                    run.clear();
                    appendWithoutControls(cur.value(), run);
                    for (XMLWalkNode next = cur.nextSibling(); next && next.kind() == XMLWalkNode::Kind::Text;
                         next = cur.nextSibling()) {
                        cur = next;
                        appendWithoutControls(cur.value(), run);
                    }
                    appendReparsedRun(run, out);
                }
                break;
            default: break;
        }
        while (cur != top && !cur.nextSibling()) cur = cur.parentElement();
        if (cur == top) break;
        cur = cur.nextSibling();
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
    std::string values[Count];
    bool found[Count] = {};

    void clear() {
        for (int i = 0; i < Count; ++i) {
            values[i].clear();
            found[i] = false;
        }
    }
};

[[nodiscard]] int propertyField(XMLWalkNode child) {
    const char* name = child.name();
    switch (name[0]) {
        case 'f':
            if (child.nameIs("familyName")) return Properties::FamilyName;
            if (child.nameIs("familyURL")) return Properties::FamilyURL;
            if (child.nameIs("fullName")) return Properties::FullName;
            return -1;
        case 'v': return child.nameIs("variationName") ? Properties::VariationName : -1;
        case 's': return child.nameIs("sortOrder") ? Properties::SortOrder : -1;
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
        XMLWalkNode cur = top;
        while (cur) {
            if (cur.isElement()) {
                if (cur != top && cur.nameIs("font") && cur.parentElement().nameIs(parentName)) {
                    readFont(cur);
                } else if (const XMLWalkNode child = cur.firstChild()) {
                    cur = child;
                    continue;
                }
            }
            if (cur == top) break;
            while (cur != top && !cur.nextSibling()) cur = cur.parentElement();
            if (cur == top) break;
            cur = cur.nextSibling();
        }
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

    [[nodiscard]] const std::string& textOf(XMLWalkNode element, Reading reading) {
        text_.clear();
        appendText(element, reading, text_, run_);
        return text_;
    }

    void readFont(XMLWalkNode font) {
        if (!hasChildren(font)) return;
        FontEntry entry;
        Text familyName;
        Text familyURL;
        for (XMLWalkNode child = font.firstChild(); child; child = child.nextSibling()) {
            if (!child.isElement()) continue;
            const char* name = child.name();
            if (std::string_view(name) == "properties") {
                if (!hasText(child, reading_)) continue;
                readProperties(child, entry, familyName, familyURL);
                continue;
            }
            const bool isId = std::string_view(name) == "id";
            const bool isStatus = !isId && std::string_view(name) == "status";
            const bool isConflict = !isId && !isStatus && std::string_view(name) == "conflictingFontName";
            if (!isId && !isStatus && !isConflict) continue;
            const std::string& value = textOf(child, reading_);
            if (value.empty()) continue;
            if (isId) {
                entry.id = toText(value);
            } else if (isConflict) {
                entry.conflictingFontName = toText(value);
            } else {
                if (const auto status = fontStatusFromUtf8(value)) entry.status = *status;
                if (value == "downloadFailed") {
                    result_ = ParseResult::DownloadFailed;
                } else if (value == "conflict") {
                    result_ = ParseResult::Conflict;
                }
            }
        }
        applyFontToFamily(model_, familyName, familyURL, std::move(entry));
        if (result_ == ParseResult::Nothing) result_ = ParseResult::Applied;
    }

    // Whether an element has child nodes once read: in the reparsed reading,
    // text children that vanish leave none.
    [[nodiscard]] bool hasChildren(XMLWalkNode element) {
        XMLWalkNode child = element.firstChild();
        if (!child) return false;
        if (reading_ == Reading::Direct) return true;
        for (; child; child = child.nextSibling()) {
            if (child.kind() != XMLWalkNode::Kind::Text) return true;
        }
        return hasText(element, Reading::Reparsed);
    }

    // Whether the element's text is not empty; stops at the first text that counts.
    [[nodiscard]] bool hasText(XMLWalkNode top, Reading reading) {
        XMLWalkNode cur = top.firstChild();
        while (cur) {
            const XMLWalkNode::Kind kind = cur.kind();
            if (kind == XMLWalkNode::Kind::Element) {
                if (const XMLWalkNode child = cur.firstChild()) {
                    cur = child;
                    continue;
                }
            } else if (kind == XMLWalkNode::Kind::CData || reading == Reading::Direct) {
                if (kind != XMLWalkNode::Kind::Other && *cur.value()) return true;
            } else if (kind == XMLWalkNode::Kind::Text) {
                run_.clear();
                appendWithoutControls(cur.value(), run_);
                for (XMLWalkNode next = cur.nextSibling(); next && next.kind() == XMLWalkNode::Kind::Text;
                     next = cur.nextSibling()) {
                    cur = next;
                    appendWithoutControls(cur.value(), run_);
                }
                for (const char c : run_) {
                    if (!isXmlSpace(c)) return true;
                }
            }
            while (cur != top && !cur.nextSibling()) cur = cur.parentElement();
            if (cur == top) break;
            cur = cur.nextSibling();
        }
        return false;
    }

    static std::optional<FontStatus> fontStatusFromUtf8(std::string_view text) {
        if (text == "activated") return FontStatus::Activated;
        if (text == "deactivated") return FontStatus::Deactivated;
        if (text == "downloading") return FontStatus::Downloading;
        if (text == "downloadFailed") return FontStatus::DownloadFailed;
        if (text == "conflict") return FontStatus::Conflict;
        return std::nullopt;
    }

    void readProperties(XMLWalkNode properties, FontEntry& entry, Text& familyName, Text& familyURL) {
        plain_.clear();
        for (XMLWalkNode child = properties.firstChild(); child; child = child.nextSibling()) {
            if (!child.isElement()) continue;
            const int field = propertyField(child);
            if (field < 0 || plain_.found[field]) continue;
            appendText(child, reading_, plain_.values[field], run_);
            plain_.found[field] = !plain_.values[field].empty();
        }

        // The properties' markup always loads as a document of its own.
        panelLog(10, u"Current OS Locale: %s", locale_);
        localizedFullName_.clear();
        localizedFamilyName_.clear();
        readLocaleBlocks(properties);

        familyName =
            toText(localizedFamilyName_.empty() ? plain_.values[Properties::FamilyName] : localizedFamilyName_);
        entry.variationName = toText(plain_.values[Properties::VariationName]);
        entry.sortOrder = toText(plain_.values[Properties::SortOrder]);
        familyURL = toText(plain_.values[Properties::FamilyURL]);
        entry.fullName = toText(localizedFullName_.empty() ? plain_.values[Properties::FullName] : localizedFullName_);
    }

    // Every properties/i18n/locales/locale element of the subtree, in
    // document order; the last one whose tag matches gives the names.
    void readLocaleBlocks(XMLWalkNode properties) {
        XMLWalkNode cur = properties.firstChild();
        while (cur) {
            if (cur.isElement()) {
                if (cur.nameIs("locale")) readLocaleBlock(cur);
                if (const XMLWalkNode child = cur.firstChild()) {
                    cur = child;
                    continue;
                }
            }
            while (cur != properties && !cur.nextSibling()) cur = cur.parentElement();
            if (cur == properties) break;
            cur = cur.nextSibling();
        }
    }

    void readLocaleBlock(XMLWalkNode block) {
        const XMLWalkNode locales = block.parentElement();
        if (!locales.nameIs("locales")) return;
        const XMLWalkNode i18n = locales.parentElement();
        if (!i18n.nameIs("i18n") || !i18n.parentElement().nameIs("properties")) return;

        enum { Tag, FullName, FamilyName, Count };
        std::string fields[Count];
        bool found[Count] = {};
        for (XMLWalkNode child = block.firstChild(); child; child = child.nextSibling()) {
            if (!child.isElement()) continue;
            int field = -1;
            if (child.nameIs("ianaTag")) {
                field = Tag;
            } else if (child.nameIs("fullName")) {
                field = FullName;
            } else if (child.nameIs("familyName")) {
                field = FamilyName;
            }
            if (field < 0 || found[field]) continue;
            appendText(child, Reading::Reparsed, fields[field], run_);
            found[field] = !fields[field].empty();
        }
        if (full_.matches(fields[Tag]) || language_.matches(fields[Tag])) {
            localizedFullName_ = std::move(fields[FullName]);
            localizedFamilyName_ = std::move(fields[FamilyName]);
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
    std::string text_;
    std::string run_;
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
    const XMLWalkNode top = response.root();
    XMLWalkNode cur = top;
    while (cur) {
        if (cur.isElement()) {
            if (cur.nameIs("fontsInfo") && cur.parentElement().nameIs("response")) return cur;
            if (const XMLWalkNode child = cur.firstChild()) {
                cur = child;
                continue;
            }
        }
        if (cur == top) break;
        while (cur != top && !cur.nextSibling()) cur = cur.parentElement();
        if (cur == top) break;
        cur = cur.nextSibling();
    }
    return {};
}

ParseResult parseFontsInfoList(XMLWalkNode list, const Text& locale, FontModel& model) {
    if (!list || !list.isElement()) return ParseResult::Nothing;
    FontsReader reader(model, locale, Reading::Reparsed, ParseResult::Applied);
    // The list element is the root of its own document there: its font
    // children count, and so do those of any fontsInfo element inside it.
    reader.readFonts(list, "fontsInfo");
    return reader.result();
}
