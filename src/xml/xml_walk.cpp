// SPDX-License-Identifier: MIT
// XMLTree and XMLWalkNode over pugixml, and the in-place parse both readers use.
#include "xml/xml_walk.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/log.h"
#include "xml/xml_document_detail.h"

namespace xml_detail {
namespace {

// Whether some text of the document could read as empty: only a U+0000,
// raw or as a character reference, ends a text at its start. An element's
// embedded first text cannot then be told from no text, so such a document
// is parsed with its texts as nodes.
[[nodiscard]] bool mayHoldEmptyText(const char* buffer, size_t length) {
    if (std::memchr(buffer, 0, length)) return true;
    const char* const end = buffer + length;
    for (const char* p = buffer; (p = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p))));
         ++p) {
        if (end - p < 3 || p[1] != '#') continue;
        if (p[2] == '0') return true;
        if ((p[2] == 'x' || p[2] == 'X') && end - p >= 4 && p[3] == '0') return true;
    }
    return false;
}

// A buffer for `length` bytes of text and the zeroed padding after them.
[[nodiscard]] char* allocateBuffer(size_t length) {
    auto* buffer = static_cast<char*>(pugi::get_memory_allocation_function()(length + kXMLTreePadding));
    if (!buffer) throw std::bad_alloc();
    std::memset(buffer + length, 0, kXMLTreePadding);
    return buffer;
}

}  // namespace

bool parseText(pugi::xml_document& document, TextView text, bool embedText) {
    if (text.empty()) return false;
    // Messages are mostly ASCII: the buffer is sized for that and filled in
    // one pass; any other text is measured and converted afresh.
    size_t length = text.size();
    char* buffer = allocateBuffer(length);
    // Without a U+0000 or a reference, no text can read as empty: the
    // conversion tells, so the buffer is scanned only when it may.
    bool mayBeEmpty = false;
    if (writeAsciiPrefix(text, buffer, u'\0', u'&', mayBeEmpty) != length) {
        pugi::get_memory_deallocation_function()(buffer);
        length = utf8Length(text);
        buffer = allocateBuffer(length);
        writeUtf8(text, buffer);
        mayBeEmpty = true;
    }
    unsigned options = kParseOptions;
    if (embedText && !(mayBeEmpty && mayHoldEmptyText(buffer, length))) options |= pugi::parse_embed_pcdata;
    const pugi::xml_parse_result result =
        document.load_buffer_inplace_own(buffer, length, options, pugi::encoding_utf8);
    if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
    return result && document.document_element();
}

}  // namespace xml_detail

namespace {

using xml_detail::asNode;
using xml_detail::handleOf;

[[nodiscard]] bool isNull(pugi::xml_node node) {
    return handleOf(node) == nullptr;
}

}  // namespace

namespace {

[[nodiscard]] XMLWalkNode::Kind kindOf(pugi::xml_node_type type) {
    switch (type) {
        case pugi::node_null: return XMLWalkNode::Kind::Null;
        case pugi::node_element: return XMLWalkNode::Kind::Element;
        case pugi::node_pcdata: return XMLWalkNode::Kind::Text;
        case pugi::node_cdata: return XMLWalkNode::Kind::CData;
        default: return XMLWalkNode::Kind::Other;
    }
}

}  // namespace

XMLWalkNode::Kind XMLWalkNode::kind() const {
    return kindOf(asNode(node_).type());
}

XMLWalkParts XMLWalkNode::parts() const {
    const pugi::xml_node node = asNode(node_);
    XMLWalkParts parts;
    parts.kind = kindOf(node.type());
    switch (parts.kind) {
        case Kind::Null: return parts;
        case Kind::Element:
            parts.name = node.name();
            parts.value = node.value();
            parts.firstChild = XMLWalkNode(handleOf(node.first_child()));
            break;
        case Kind::Text:
        case Kind::CData: parts.value = node.value(); break;
        case Kind::Other: parts.firstChild = XMLWalkNode(handleOf(node.first_child())); break;
    }
    parts.nextSibling = XMLWalkNode(handleOf(node.next_sibling()));
    return parts;
}

XMLWalkNode XMLWalkNode::nextSibling() const {
    return XMLWalkNode(handleOf(asNode(node_).next_sibling()));
}

namespace {

[[nodiscard]] bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[nodiscard]] bool isControl(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

#if !defined(__SSE2__)
// Whether a byte below 0x20 is among these, eight bytes at a time: a byte
// below it borrows in the subtraction and had its top bit clear.
[[nodiscard]] bool hasControl(const char* bytes, size_t length) {
    constexpr uint64_t kSpaces = 0x2020202020202020ull;
    constexpr uint64_t kTops = 0x8080808080808080ull;
    size_t i = 0;
    const auto wordHas = [&](size_t at) {
        uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        return ((word - kSpaces) & ~word & kTops) != 0;
    };
    if (length >= 8) {
        for (; length - i > 8; i += 8) {
            if (wordHas(i)) return true;
        }
        return wordHas(length - 8);  // the last eight, overlapping
    }
    for (; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) < 0x20) return true;
    }
    return false;
}
#endif

// How many bytes at `p` the wrapper's serialisation writes as U+FFFD (the
// characters rule of xml_characters.h): a control character, U+FFFE or
// U+FFFF; 0 for any other character. Reads no further than a U+0000.
[[nodiscard]] size_t replacedLength(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (isControl(u[0])) return 1;
    return u[0] == 0xEF && u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF) ? 3 : 0;
}

// Appends in runs of kept characters: texts rarely hold such characters.
void appendReplacing(const char* value, std::string& run) {
    const char* start = value;
    const char* p = value;
    while (*p) {
        if (const size_t n = replacedLength(p)) {
            run.append(start, static_cast<size_t>(p - start));
            run += "\xEF\xBF\xBD";
            p += n;
            start = p;
        } else {
            ++p;
        }
    }
    run.append(start, static_cast<size_t>(p - start));
}

[[nodiscard]] bool blank(std::string_view run) {
    for (const char c : run) {
        if (!isXmlSpace(c)) return false;
    }
    return true;
}

// The run as the second parse makes it one node (or none): line ends normalised.
void appendReparsedRun(std::string_view run, std::string& out) {
    if (blank(run)) return;
    if (run.find('\r') == std::string_view::npos) {
        out.append(run);
        return;
    }
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i] != '\r') {
            out.push_back(run[i]);
        } else {
            out.push_back('\n');
            if (i + 1 < run.size() && run[i + 1] == '\n') ++i;
        }
    }
}

// The texts of an element's subtree in document order, without recursion
// (documents may nest deeply): `text` for character data (an element's own
// value, which an embedded parse gives its first text, comes before its
// children), `cdata` for CDATA sections, `boundary` wherever markup separates
// two texts (an element's start and end, a CDATA section). Each returns false
// to stop the walk; the result says whether it ran to the end.
template <typename Text, typename CData, typename Boundary>
bool walkTexts(pugi::xml_node top, Text text, CData cdata, Boundary boundary) {
    if (*top.value() && !text(top.value())) return false;
    pugi::xml_node cur = top.first_child();
    while (!isNull(cur)) {
        switch (cur.type()) {
            case pugi::node_element:
                if (!boundary()) return false;
                if (*cur.value() && !text(cur.value())) return false;
                if (const pugi::xml_node child = cur.first_child(); !isNull(child)) {
                    cur = child;
                    continue;
                }
                if (!boundary()) return false;
                break;
            case pugi::node_pcdata:
                if (!text(cur.value())) return false;
                break;
            case pugi::node_cdata:
                if (!boundary() || !cdata(cur.value())) return false;
                break;
            default: break;
        }
        for (;;) {
            if (const pugi::xml_node next = cur.next_sibling(); !isNull(next)) {
                cur = next;
                break;
            }
            cur = cur.parent();
            if (handleOf(cur) == handleOf(top)) return true;
            if (!boundary()) return false;  // the end of that element
        }
    }
    return true;
}

// The length of a value of the tree when no byte below 0x20 and no 0xEF
// (the lead byte of U+FFFE and U+FFFF, among others) comes before its end,
// or SIZE_MAX. Sixteen bytes at a time: the tree's buffer is padded for it.
[[nodiscard]] size_t plainLength(const char* value) {
    if (!*value) return 0;
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi8(0x1F);
    const __m128i lead = _mm_set1_epi8(static_cast<char>(0xEF));
    for (size_t at = 0;; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value + at));
        // A byte at most 0x1F equals its minimum with 0x1F.
        const int low = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, limit), bytes), _mm_cmpeq_epi8(bytes, lead)));
        if (low) {
            const size_t first = at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(low)));
            return value[first] ? SIZE_MAX : first;
        }
    }
#else
    const size_t length = std::strlen(value);
    return hasControl(value, length) || std::memchr(value, 0xEF, length) ? SIZE_MAX : length;
#endif
}

// The texts of the subtree, appended as `reading` reads them.
void appendSubtreeText(pugi::xml_node top, TextReading reading, std::string& out, std::string& scratch) {
    if (reading == TextReading::Direct) {
        const auto append = [&](const char* value) {
            out += value;
            return true;
        };
        walkTexts(top, append, append, [] { return true; });
        return;
    }
    // Adjacent texts become one node when parsed again: they are gathered
    // into a run, which the next markup (or the end) turns into text or nothing.
    scratch.clear();
    const auto flush = [&] {
        appendReparsedRun(scratch, out);
        scratch.clear();
        return true;
    };
    walkTexts(
        top,
        [&](const char* value) {
            appendReplacing(value, scratch);
            return true;
        },
        [&](const char* value) {
            appendReplacing(value, out);
            return true;
        },
        flush);
    flush();
}

}  // namespace

std::string_view XMLWalkNode::text(const XMLWalkParts& parts, TextReading reading, std::string& storage,
                                   std::string& scratch) const {
    // Most fields are an element holding just its value: without a byte
    // below 0x20 (which also rules out line ends to normalise) and, read
    // again, not starting with a space, it reads the same either way.
    if (!parts.firstChild) {
        const size_t length = plainLength(parts.value);
        if (length != SIZE_MAX && !(reading == TextReading::Reparsed && *parts.value == ' ')) {
            return {parts.value, length};
        }
    }
    storage.clear();
    appendSubtreeText(asNode(node_), reading, storage, scratch);
    return storage;
}

bool XMLWalkNode::hasText(TextReading reading) const {
    const pugi::xml_node top = asNode(node_);
    const auto empty = [](const char* value) { return *value == 0; };
    if (reading == TextReading::Direct) return !walkTexts(top, empty, empty, [] { return true; });
    // Adjacent texts become one when parsed again, and a run is empty when
    // it holds nothing but spaces: so there is text exactly when some text
    // holds another character (a replaced one counts).
    const auto blankOnceRead = [](const char* value) {
        for (; *value; ++value) {
            if (!isXmlSpace(*value)) return false;
        }
        return true;
    };
    return !walkTexts(top, blankOnceRead, empty, [] { return true; });
}

bool XMLWalkNode::hasChildren(TextReading reading) const {
    const pugi::xml_node node = asNode(node_);
    pugi::xml_node child = node.first_child();
    // An embedded parse keeps an element's first text as its value.
    if (isNull(child) && !*node.value()) return false;
    if (reading == TextReading::Direct) return true;
    for (; !isNull(child); child = child.next_sibling()) {
        if (child.type() != pugi::node_pcdata) return true;
    }
    return hasText(TextReading::Reparsed);
}

XMLWalkNode XMLWalkNode::parentElement() const {
    const pugi::xml_node parent = asNode(node_).parent();
    return parent.type() == pugi::node_element ? XMLWalkNode(handleOf(parent)) : XMLWalkNode();
}

struct XMLTree::Document {
    pugi::xml_document document;
};

XMLTree::XMLTree() = default;
XMLTree::~XMLTree() = default;

bool XMLTree::load(TextView xml) {
    document_.reset();
    if (xml.empty()) return false;
    try {
        auto loaded = std::make_unique<Document>();
        // Each element keeps its first text as its value: a node less per
        // field, which a large message feels in memory and in the walk.
        if (!xml_detail::parseText(loaded->document, xml, true)) return false;
        document_ = std::move(loaded);
        return true;
    } catch (...) {
        // Only memory can run out here; reported as the wrapper's parse reports it.
        try {
            logging::line(LogLevel::XmlFailure, u"FRAMUtils", u"XMLParser", u"",
                          u"Caught exception in ... initWithXMLString. error:%d", static_cast<int32_t>(errno));
        } catch (...) {
        }
        return false;
    }
}

XMLWalkNode XMLTree::root() const {
    if (!document_) return {};
    return XMLWalkNode(handleOf(document_->document.document_element()));
}

Text XMLTree::markup(XMLWalkNode node) const {
    if (!node) return {};
    std::string out;
    xml_detail::Utf8Writer writer(out);
    asNode(node.node_).print(writer, PUGIXML_TEXT(""), xml_detail::kFormat, pugi::encoding_utf8);
    return fromUtf8(out);
}
