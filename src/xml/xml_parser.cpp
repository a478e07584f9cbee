// SPDX-License-Identifier: MIT
// XMLParser over pugixml: parsing UTF-16 texts and files, location-path
// queries with 0-based positions, building and serialising documents, and the
// wrapper's failure lines.
#include "xml/xml_parser.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/text_file.h"
#include "xml/xml_characters.h"
#include "xml/xml_document_detail.h"

// Keeps one pugixml document behind opaque handles. An init call parses into a fresh document and
// puts it in place only on success. Queries pass through toXPath and a shared cache of compiled
// queries to selectFirst or selectAll, and come back as handles or lists of raw pointers into the
// document, so a later successful init invalidates them. Texts are UTF-16 outside and UTF-8
// inside. Deleted nodes move under a hidden holder that queries, listings and whole-document
// output must leave out. Init, query, map and serialising calls turn exceptions into false, null,
// or an empty or partial result.
struct XMLParser::Document {
    pugi::xml_document doc;
    // Removed nodes are moved here instead of being freed, so that handles to
    // them stay valid. Last child of the document, hidden from every query,
    // listing and serialisation; created on the first removal.
    pugi::xml_node removed;
};

// The wrapper's side of the opaque handles.
struct XMLNodeAccess {
    [[nodiscard]] static pugi::xml_node node(const XMLNodeHandle& handle) { return xml_detail::asNode(handle.node_); }
    [[nodiscard]] static XMLNodeHandle handle(pugi::xml_node node) { return XMLNodeHandle(xml_detail::handleOf(node)); }
    // For an attribute match pugixml's node() is null, so such an item carries the attribute
    // pointer and a null node; for any other match the attribute pointer is null.
    static void append(XMLNodeList& list, const pugi::xpath_node& selected) {
        list.items_.push_back({xml_detail::handleOf(selected.node()), selected.attribute().internal_object()});
    }
    // Turns a stored item back into a pugixml result. The attribute pointer decides which kind it
    // is, and the index must already be in range.
    [[nodiscard]] static pugi::xpath_node item(const XMLNodeList& list, size_t index) {
        const XMLNodeList::Item& item = list.items_[index];
        if (item.attribute) {
            return pugi::xpath_node(pugi::xml_attribute(static_cast<pugi::xml_attribute_struct*>(item.attribute)),
                                    xml_detail::asNode(item.node));
        }
        return pugi::xpath_node(xml_detail::asNode(item.node));
    }
};

namespace {

using Access = XMLNodeAccess;

using xml_detail::kFormat;
using xml_detail::kParseOptions;

// Code printed by the "com error:%x" lines for failures that the DOM reports
// itself: a query that does not compile or evaluate, an invalid name, a node
// that cannot take the change.
constexpr int32_t kDomFailureCode = static_cast<int32_t>(0x80004005u);

// Node names longer than this are skipped by the map operations, as the
// fixed name buffer of the message format allows no more.
constexpr size_t kMaxNodeName = 259;

// Formatting may allocate and so throw. Swallowing that here lets the noexcept helpers and the
// catch blocks log freely.
template <typename... Args>
void xmlLog(LogLevel level, const char16_t* format, const Args&... args) noexcept {
    try {
        logging::line(level, u"FRAMUtils", u"XMLParser", u"", format, args...);
    } catch (...) {
        // A log line that cannot be written must not turn into a failure of its own.
    }
}

// errno holds whatever an earlier C library call on this thread left there, so the number can be
// unrelated to the failure being logged.
[[nodiscard]] int32_t lastError() noexcept {
    return static_cast<int32_t>(errno);
}

// The two formats take different arguments: the dom line gets a code and the system error, the
// other line only the system error. Swapping them would mismatch the placeholders.
struct FailureLines {
    const char16_t* dom;
    LogLevel domLevel;
    const char16_t* other;
    LogLevel otherLevel;
};

void logDomFailure(const FailureLines& lines, int32_t code) noexcept {
    xmlLog(lines.domLevel, lines.dom, code, lastError());
}

void logOtherFailure(const FailureLines& lines) noexcept {
    xmlLog(lines.otherLevel, lines.other, lastError());
}

// Called from a catch block: tells a DOM failure from any other one.
void logCaught(const FailureLines& lines) noexcept {
    // Rethrows the exception in flight just to sort it by type. Outside a catch block there is
    // none, and the bare throw would end the process.
    try {
        throw;
    } catch (const pugi::xpath_exception&) {
        // pugixml throws this type for a query it cannot compile or evaluate. Exhausted memory
        // arrives as std::bad_alloc and takes the other branch.
        logDomFailure(lines, kDomFailureCode);
    } catch (...) {
        logOtherFailure(lines);
    }
}

constexpr FailureLines kInitPathLines{u"Caught exception in ... initWithXMLPath. com error:%x  system error:%d",
                                      LogLevel::XmlFailure, u"Caught exception in ... initWithXMLPath. error:%d",
                                      LogLevel::XmlFailure};
constexpr FailureLines kInitStringLines{u"Caught exception in ... initWithXMLString. com error:%x  system error:%d",
                                        LogLevel::XmlFailure, u"Caught exception in ... initWithXMLString. error:%d",
                                        LogLevel::XmlFailure};
constexpr FailureLines kNodeExistsLines{u"Caught exception in ... nodeExistsXQuery. com error:%x  system error:%d",
                                        LogLevel::XmlFailure, u"Caught exception in ... nodeExistsXQuery. error:%d",
                                        LogLevel::XmlFailure};
constexpr FailureLines kStringValueLines{u"Caught exception in ... stringValueForXQuery. com error:%x  system error:%d",
                                         LogLevel::Warning, u"Caught exception in ... stringValueForXQuery. error:%d",
                                         LogLevel::XmlFailure};
constexpr FailureLines kNodeForLines{u"Caught exception in ... getNodeForXQuery. com error:%x  system error:%d",
                                     LogLevel::XmlFailure, u"Caught exception in ... getNodeForXQuery. error:%d",
                                     LogLevel::XmlFailure};
constexpr FailureLines kNodeListLines{u"Caught exception in ... getNodeListForXQuery. com error:%x  system error:%d",
                                      LogLevel::XmlFailure, u"Caught exception in ... getNodeListForXQuery. error:%d",
                                      LogLevel::XmlFailure};
constexpr FailureLines kAttrsMapLines{u"Caught exception in ... getAttrsMapOfNode. com error:%x  system error:%d",
                                      LogLevel::XmlFailure, u"Caught exception in ... getAttrsMapOfNode. error:%d",
                                      LogLevel::XmlFailure};
constexpr FailureLines kMapFromLines{u"Caught exception in ... getMapFromNode. com error:%x  system error:%d",
                                     LogLevel::XmlFailure, u"Caught exception in ... getMapFromNode. error:%d",
                                     LogLevel::XmlFailure};
constexpr FailureLines kMapOfLines{u"Caught exception in ... getMapOfNode. com error:%x  system error:%d",
                                   LogLevel::XmlFailure, u"Caught exception in ... getMapOfNode. error:%d",
                                   LogLevel::XmlFailure};
// Only the DOM line is shared. Each addChildToNode overload passes its own other line to
// appendChild, and the two differ by a full stop.
constexpr const char16_t* kAddChildDomLine = u"Caught exception in ... addChildToNode. com error:%x  system error:%d";
constexpr FailureLines kDeleteLines{u"Caught exception in ... deleteNode. com error:%x  system error:%d",
                                    LogLevel::XmlFailure, u"Caught exception in ... deleteNode. error:%d",
                                    LogLevel::XmlFailure};
constexpr FailureLines kNodeStringLines{u"Caught exception in ... getXMLStringOfNode. com error:%x  system error:%d",
                                        LogLevel::XmlFailure, u"Caught exception in ... getXMLStringOfNode. error:%d",
                                        LogLevel::XmlFailure};
constexpr FailureLines kFirstChildStringLines{
    u"Caught exception in ... getNodeXMLString. com error:%x  system error:%d", LogLevel::XmlFailure,
    u"Caught exception in ... getNodeXMLString. error:%d", LogLevel::XmlFailure};
constexpr FailureLines kDocStringLines{u"Caught exception in ... getXMLString. com error:%x  system error:%d",
                                       LogLevel::XmlFailure, u"Caught exception in ... getXMLString. error:%d",
                                       LogLevel::XmlFailure};

// Reports exhausted memory as null after logging it, so the init calls can simply return false.
[[nodiscard]] std::unique_ptr<XMLParser::Document> newDocument() noexcept {
    try {
        return std::make_unique<XMLParser::Document>();
    } catch (...) {
        xmlLog(LogLevel::XmlFailure, u"Failed in MSXML create instance error:%d", lastError());
        return nullptr;
    }
}

// Text that holds only comments or a declaration can parse without error, yet it has no root
// element and must not count as loaded.
[[nodiscard]] bool hasElementChild(const pugi::xml_document& document) {
    return static_cast<bool>(document.document_element());
}

// "[N]" becomes "[N+1]": queries count positions from 0, XPath from 1.
// Digits inside string literals are left alone.
void incrementDecimal(std::string& digits) {
    // Adds one from the last digit leftwards: 129 becomes 130, and 999 turns into 000 and then
    // gains a leading 1. Working on the text means no number of digits can overflow.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// Rewrites positions and copies everything else: //a[0]/b[12] becomes //a[1]/b[13], while the
// brackets in [@id='x[0]'] stay as they are because the inner pair is quoted.
[[nodiscard]] std::string toXPath(const Text& query) {
    const std::string in = toUtf8(query);
    std::string out;
    out.reserve(in.size() + 4);
    char quote = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (quote) {
            // Only the same kind of quote closes a literal, so an apostrophe inside double quotes
            // does not end it.
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '[') {
            size_t end = i + 1;
            while (end < in.size() && in[end] >= '0' && in[end] <= '9') ++end;
            // At least one digit must stand directly between the brackets. Forms such as [ 0 ],
            // [1+1] or [position()=1] pass through and keep XPath's counting from 1.
            if (end > i + 1 && end < in.size() && in[end] == ']') {
                std::string digits = in.substr(i + 1, end - i - 1);
                incrementDecimal(digits);
                out.push_back('[');
                out += digits;
                out.push_back(']');
                // Leaves i on the closing bracket, which is already written; the loop's increment
                // then steps past it.
                i = end;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

// Queries are a handful of fixed paths, asked again with every message:
// each is compiled once and kept. A query that does not compile throws as
// before and is not kept; the cache is emptied when it fills (the host
// configuration's positional paths are the only varying ones). Kept
// process-wide (no thread-local state, so that the library can be unloaded)
// and used under its own lock, a leaf lock held for one evaluation.
template <typename Use>
auto withCompiledQuery(const Text& query, Use use) {
    constexpr size_t kKept = 64;
    static std::mutex mutex;
    // Keyed by the query as the caller wrote it, so a hit skips the conversion to XPath as well as
    // the compilation.
    static std::unordered_map<Text, std::unique_ptr<pugi::xpath_query>> compiled;
    std::scoped_lock lock(mutex);
    auto it = compiled.find(query);
    if (it == compiled.end()) {
        // Compiled before the cache is touched, so a query that throws costs none of the kept
        // ones.
        auto fresh = std::make_unique<pugi::xpath_query>(toXPath(query).c_str());
        // With 64 queries kept, the next new one empties the map and becomes its only entry. No
        // reference to a compiled query may therefore outlive the lock.
        if (compiled.size() >= kKept) compiled.clear();
        it = compiled.emplace(query, std::move(fresh)).first;
    }
    // Runs with the mutex held. The callback must not start another query, since the mutex is not
    // recursive.
    return use(static_cast<const pugi::xpath_query&>(*it->second));
}

[[nodiscard]] bool isTextNode(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// All text below an element or the document, in document order, without
// recursion (documents may nest deeply). `hidden` is a subtree to leave out.
void appendDescendantText(pugi::xml_node top, pugi::xml_node hidden, std::string& out) {
    // For an element holding x, then a child with y, then z, the walk takes x, goes down to y,
    // climbs back to the child and moves on to z, giving xyz. A node without children leaves the
    // loop unentered.
    pugi::xml_node cur = top.first_child();
    while (cur) {
        // Neither read nor entered: the walk goes straight on to the next sibling, so the whole
        // hidden subtree is passed over.
        if (cur != hidden) {
            if (isTextNode(cur)) {
                // Comments and processing instructions are not text nodes and have no children, so
                // they add nothing.
                out += cur.value();
            } else if (pugi::xml_node child = cur.first_child()) {
                cur = child;
                continue;
            }
        }
        while (cur != top && !cur.next_sibling()) cur = cur.parent();
        // Being back at the top means everything below it is done. Without this check the walk
        // would run on into the top node's own siblings.
        if (cur == top) break;
        cur = cur.next_sibling();
    }
}

[[nodiscard]] std::string textContent(pugi::xml_node node, pugi::xml_node hidden) {
    std::string out;
    // Elements and the document gather the text below them, a declaration or null node gives an
    // empty text, and the remaining kinds give their own value.
    switch (node.type()) {
        case pugi::node_element:
        case pugi::node_document: appendDescendantText(node, hidden, out); break;
        case pugi::node_declaration:
        case pugi::node_null: break;
        default: out = node.value(); break;
    }
    return out;
}

[[nodiscard]] std::string textContent(const pugi::xpath_node& node, pugi::xml_node hidden) {
    // Checked first because node() is null for an attribute match, which would otherwise read as
    // an empty text.
    if (node.attribute()) return node.attribute().value();
    return textContent(node.node(), hidden);
}

// The DOM's names: elements by their name, text nodes by the fixed names.
[[nodiscard]] Text nodeName(pugi::xml_node node) {
    switch (node.type()) {
        case pugi::node_pcdata: return u"#text";
        case pugi::node_cdata: return u"#cdata-section";
        case pugi::node_comment: return u"#comment";
        case pugi::node_document: return u"#document";
        // Covers elements, and also declarations and processing instructions, which carry names of
        // their own.
        default: return fromUtf8(node.name());
    }
}

// XML 1.0 Name production, on UTF-16 code units (a surrogate pair counts as
// one character from the supplementary planes).
[[nodiscard]] bool isNameStartChar(char32_t c) {
    // The colon is accepted, so a prefixed name passes; whether its prefix is declared is not
    // examined.
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// These extra characters are allowed only after the first, so a-1 is a name while -a and 1a are
// not.
[[nodiscard]] bool isNameChar(char32_t c) {
    return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

[[nodiscard]] bool isXmlName(const Text& name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            // Joins the pair into one code point: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200
            // = 0x1F600, which lies in the last range of isNameStartChar.
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner is no character, and converting it to UTF-8 could
            // not preserve the name.
            return false;
        }
        if (i == 0 ? !isNameStartChar(c) : !isNameChar(c)) return false;
    }
    return true;
}

// A name that every edition of XML 1.0 allows: ASCII name characters and
// the Latin-1 letters. Later editions allow far more, but a peer's parser
// may know only the first edition's tables.
[[nodiscard]] bool isPortableXmlName(const char* utf8) {
    // Judged one UTF-16 unit at a time, which is enough here: surrogates lie outside the accepted
    // ranges, so any supplementary character is refused.
    const Text name = fromUtf8(utf8);
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        // 0xD7 and 0xF7 are the multiplication and division signs, which sit in the middle of the
        // Latin-1 letters.
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' ||
                            (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
        const bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7;
        if (!(letter || (i > 0 && other))) return false;
    }
    return true;
}

// Caps the reported count only. A longer list keeps all its items, though an int32_t index cannot
// reach beyond that limit.
[[nodiscard]] int32_t clampCount(size_t n) {
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

}  // namespace

// Defined here because Document is a complete type only in this source file.
XMLParser::XMLParser() = default;
XMLParser::~XMLParser() = default;

bool XMLParser::initWithXMLPath(const Text& path) {
    try {
        auto document = newDocument();
        if (!document) return false;
        // Anything but a small regular file is refused unread, as an unreadable one is.
        std::string bytes;
        // Filled in by readFileBytes and also used in the last failure line below, so it has to
        // outlive the read.
        int32_t error = 0;
        if (!readFileBytes(path, bytes, error)) {
            xmlLog(LogLevel::XmlFailure, u"Failed to load xml %s. system error:%d", path, error);
            return false;
        }
        // Hands pugixml the raw bytes, so that it can work out the encoding from a byte order mark
        // or the declaration.
        const pugi::xml_parse_result result = document->doc.load_buffer(bytes.data(), bytes.size(), kParseOptions);
        // Exhausted memory says nothing about the markup. Throwing skips the second parse and
        // reaches the logging below.
        if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
        if (result && hasElementChild(document->doc)) {
            // Replaces the previous document only now, so a failed load leaves the old one and its
            // handles usable. After this line, handles into the old document dangle.
            document_ = std::move(document);
            return true;
        }
        // Second chance: the file read as UTF-8 text, broken sequences replaced.
        if (xml_detail::parseText(document->doc, fromUtf8(bytes))) {
            document_ = std::move(document);
            return true;
        }
        xmlLog(LogLevel::XmlFailure, u"Failed to load xml %s. system error:%d", path, error);
        return false;
    } catch (...) {
        logCaught(kInitPathLines);
        return false;
    }
}

bool XMLParser::initWithXMLString(TextView xml) {
    try {
        // Refused without a log line, as is text that does not parse; only an exception is logged
        // in this method.
        if (xml.empty()) return false;
        auto document = newDocument();
        if (!document) return false;
        if (!xml_detail::parseText(document->doc, xml)) return false;
        // A failed parse returns before this point, so the parser keeps the document it had.
        document_ = std::move(document);
        return true;
    } catch (...) {
        logCaught(kInitStringLines);
        return false;
    }
}

namespace {

// Climbs to the ancestor directly below the document and compares it with the holder. The cost
// grows with the depth of the node.
[[nodiscard]] bool isRemoved(const XMLParser::Document& d, const pugi::xpath_node& node) {
    // Nothing has been deleted yet, so the climb can be skipped.
    if (!d.removed) return false;
    // An attribute has no place of its own in the tree; the climb starts from the element that
    // owns it.
    pugi::xml_node top = node.attribute() ? node.parent() : node.node();
    // A null node belongs to no subtree. The document node itself passes this check, has no parent
    // to climb to and compares as not removed.
    if (!top) return false;
    while (top.parent() && top.parent().type() != pugi::node_document) top = top.parent();
    return top == d.removed;
}

// The one evaluation of a query; failures are logged as nodeExistsXQuery
// logs them. Empty / false when nothing is selected or on failure.
[[nodiscard]] pugi::xpath_node selectFirst(const XMLParser::Document& d, const Text& query) {
    try {
        // evaluate_node yields the first match in document order, which the check on removed nodes
        // below relies on.
        const pugi::xpath_node first =
            withCompiledQuery(query, [&](const pugi::xpath_query& compiled) { return compiled.evaluate_node(d.doc); });
        // Removed nodes sit after every other node in document order, so a
        // removed first node means nothing else was selected.
        if (!first || isRemoved(d, first)) return {};
        return first;
    } catch (...) {
        // Logged and answered here, so callers see a broken query as one that matched nothing.
        logCaught(kNodeExistsLines);
        return {};
    }
}

[[nodiscard]] bool selectAll(const XMLParser::Document& d, const Text& query, pugi::xpath_node_set& out) {
    try {
        out = withCompiledQuery(query,
                                [&](const pugi::xpath_query& compiled) { return compiled.evaluate_node_set(d.doc); });
        // pugixml may return a set unsorted. Document order puts removed nodes last, which both
        // the test of the first item below and the bisection in getNodeListForXQuery need.
        out.sort();
        // If even the first node is a removed one, all the others are too, and the result counts
        // as empty. A true result may still have removed nodes at its end for the caller to cut
        // off.
        return !out.empty() && !isRemoved(d, out[0]);
    } catch (...) {
        logCaught(kNodeExistsLines);
        return false;
    }
}

[[nodiscard]] pugi::xml_node firstVisibleChild(const XMLParser::Document& d, pugi::xml_node node) {
    // The first child can be the holder only when nothing else is left in the document. Before any
    // deletion the holder is a null node, and a null child compares equal to it and still gives
    // null.
    pugi::xml_node child = node.first_child();
    // Only the document holds the removed-nodes element, as its last child.
    return child == d.removed ? pugi::xml_node() : child;
}

void serialize(const XMLParser::Document& d, pugi::xml_node node, std::string& out) {
    xml_detail::Utf8Writer writer(out);
    // The document is printed child by child because printing it whole would include the holder.
    if (node.type() == pugi::node_document) {
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child != d.removed) child.print(writer, PUGIXML_TEXT(""), kFormat, pugi::encoding_utf8);
        }
    } else {
        node.print(writer, PUGIXML_TEXT(""), kFormat, pugi::encoding_utf8);
    }
}

}  // namespace

bool XMLParser::nodeExistsXQuery(const Text& query) {
    // An uninitialised parser, a failed query and a query without a match all answer false.
    if (!isInitialized()) return false;
    return static_cast<bool>(selectFirst(*document_, query));
}

bool XMLParser::stringValueForXQuery(const Text& query, Text& value) {
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"stringValueForXQuery ... XMLParser not Initialized ...");
        return false;
    }
    const pugi::xpath_node first = selectFirst(*document_, query);
    // The value is written only when a node was found. A node that exists but holds no text gives
    // true and an empty value.
    if (!first) return false;
    // selectFirst has already dealt with query failures, so this guards the gathering and
    // conversion of the text.
    try {
        value = fromUtf8(textContent(first, document_->removed));
        return true;
    } catch (...) {
        logCaught(kStringValueLines);
        return false;
    }
}

XMLNodeHandle XMLParser::getNodeForXQuery(const Text& query) {
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"getNodeForXQuery ... XMLParser not Initialized ...");
        return {};
    }
    try {
        const pugi::xpath_node first = selectFirst(*document_, query);
        // Only the first match is considered. If it is an attribute or a text node the handle
        // stays empty, even when a later match is an element.
        if (first.node().type() != pugi::node_element) return {};
        return Access::handle(first.node());
    } catch (...) {
        logCaught(kNodeForLines);
        return {};
    }
}

XMLNodeListHandle XMLParser::getNodeListForXQuery(const Text& query, int32_t* count) {
    // Cleared before any exit, so the caller never reads an old count beside a null list.
    if (count) *count = 0;
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"getNodeListForXQuery ... XMLParser not Initialized ...");
        return nullptr;
    }
    pugi::xpath_node_set selected;
    // No match gives a null list, not an empty one.
    if (!selectAll(*document_, query, selected)) return nullptr;
    try {
        // Removed nodes form the tail of the sorted set. A check walks up to
        // the top, so checking every node of a deep document would be
        // quadratic: the tail is found by bisection.
        const pugi::xpath_node* end =
            std::partition_point(selected.begin(), selected.end(),
                                 [this](const pugi::xpath_node& node) { return !isRemoved(*document_, node); });
        auto list = std::make_shared<XMLNodeList>();
        // The list copies pointers, not nodes. Sharing it does not keep the document alive, so it
        // must not be used after a new document has been loaded.
        for (const pugi::xpath_node* it = selected.begin(); it != end; ++it) Access::append(*list, *it);
        if (count) *count = clampCount(list->size());
        return list;
    } catch (...) {
        if (count) *count = 0;
        logCaught(kNodeListLines);
        return nullptr;
    }
}

XMLNodeHandle XMLParser::getNodeAtIndexFromNodeList(const XMLNodeListHandle& list, int32_t index) {
    if (!list) {
        xmlLog(LogLevel::Warning, u"getNodeAtIndexFromNodeList ... NodeList is null.");
        return {};
    }
    // The sign is tested before the cast, because a negative index would turn into a huge unsigned
    // one.
    if (!isInitialized() || index < 0 || static_cast<size_t>(index) >= list->size()) return {};
    const pugi::xml_node node = Access::item(*list, static_cast<size_t>(index)).node();
    // Text nodes and attributes occupy positions in the list but give an empty handle here, so an
    // empty handle within the count does not mean the end of the list.
    if (node.type() != pugi::node_element) return {};
    return Access::handle(node);
}

XMLNodeHandle XMLParser::getParentOfNode(const XMLNodeHandle& node) const {
    if (!node) return {};
    // The parent of the root element is the document node, so its handle is not empty; climbing
    // once more from there gives an empty one.
    return Access::handle(Access::node(node).parent());
}

bool XMLParser::getChildElementText(const XMLNodeHandle& node, const Text& name, Text& text) const {
    if (!node || !isInitialized()) return false;
    // Looks at direct children only and takes the first with this name. Its text includes
    // everything nested below it.
    const pugi::xml_node child = Access::node(node).child(toUtf8(name).c_str());
    if (!child) return false;
    text = fromUtf8(textContent(child, document_->removed));
    return true;
}

XMLNodeListHandle XMLParser::getChildNodeListOfNode(const XMLNodeHandle& node, int32_t* count) {
    // The count is required here, while getNodeListForXQuery accepts a null one.
    if (!count) return nullptr;
    *count = 0;
    // A node without visible children gives null, so a list that is returned holds at least one
    // item.
    if (!node || !isInitialized() || !firstVisibleChild(*document_, Access::node(node))) return nullptr;
    try {
        auto list = std::make_shared<XMLNodeList>();
        for (pugi::xml_node child = Access::node(node).first_child(); child; child = child.next_sibling()) {
            // Children of every kind are listed, text and comments included, and each one takes an
            // index.
            if (child != document_->removed) Access::append(*list, pugi::xpath_node(child));
        }
        *count = clampCount(list->size());
        return list;
    } catch (...) {
        // No failure line of its own: only memory can run out here.
        *count = 0;
        return nullptr;
    }
}

TextMap XMLParser::getAttrsMapOfNode(const XMLNodeHandle& node) {
    TextMap map;
    if (!node) return map;
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"getAttrsMapOfNode ... XMLParser not Initialized ...");
        return map;
    }
    try {
        for (const pugi::xml_attribute& attribute : Access::node(node).attributes()) {
            // emplace keeps the entry already there, so with a repeated attribute name the first
            // value wins.
            map.emplace(fromUtf8(attribute.name()), fromUtf8(attribute.value()));
        }
    } catch (...) {
        // The entries gathered before the failure are still returned.
        logCaught(kAttrsMapLines);
    }
    return map;
}

TextMap XMLParser::getMapFromNode(const XMLNodeHandle& node) {
    TextMap map;
    if (!node) {
        xmlLog(LogLevel::Warning, u"getMapFromNode ... Node is null.");
        return map;
    }
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"getMapFromNode ... XMLParser not Initialized ...");
        return map;
    }
    try {
        for (pugi::xml_node child = Access::node(node).first_child(); child; child = child.next_sibling()) {
            // Matters when the handle is the document node, the only parent the holder has.
            if (child == document_->removed) continue;
            Text name = nodeName(child);
            // Known names are skipped before their text is gathered. Text directly inside the node
            // is filed under "#text".
            if (name.size() > kMaxNodeName || map.count(name) != 0) continue;
            Text text = fromUtf8(textContent(child, document_->removed));
            // Empty texts are not stored and so do not claim the name: of three children called a
            // holding nothing, x and y, the map gets x.
            if (!text.empty()) map.emplace(std::move(name), std::move(text));
        }
    } catch (...) {
        logCaught(kMapFromLines);
    }
    return map;
}

TextMap XMLParser::getMapOfNode(const XMLNodeHandle& node) {
    TextMap map;
    if (!node) {
        xmlLog(LogLevel::Warning, u"getMapOfNode ... Node is null.");
        return map;
    }
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"getMapOfNode ... XMLParser not Initialized ...");
        return map;
    }
    try {
        Text name = nodeName(Access::node(node));
        // 259 UTF-16 units still pass; at 260 the map is returned empty.
        if (name.size() > kMaxNodeName) return map;
        // Takes the text of the whole subtree, so the map has at most one entry: the node's name
        // with all the text below it.
        Text text = fromUtf8(textContent(Access::node(node), document_->removed));
        if (!text.empty()) map.emplace(std::move(name), std::move(text));
    } catch (...) {
        logCaught(kMapOfLines);
    }
    return map;
}

bool XMLParser::getRootNode(XMLNodeHandle& root) {
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"getRootNode ... XMLParser not Initialized ...");
        return false;
    }
    pugi::xml_node element;
    // The holder is an element too. Once the real root has been deleted, asking pugixml for the
    // document element would return the holder.
    for (pugi::xml_node child = document_->doc.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && child != document_->removed) {
            element = child;
            break;
        }
    }
    // The handle is empty when no element is left, and the call still returns true; callers that
    // need a root must test the handle as well.
    root = Access::handle(element);
    return true;
}

// Does the work of both addChildToNode overloads. The new element becomes the last child of the
// parent, so the order of calls is the order in the document.
bool XMLParser::appendChild(const Text& name, const Text& value, const XMLNodeHandle& parent, XMLNodeHandle* child,
                            const char16_t* otherFailureLine) {
    if (!parent) {
        xmlLog(LogLevel::Warning, u"addChildToNode ... node is null!");
        return false;
    }
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"addChildToNode ... XMLParser not Initialized ...");
        return false;
    }
    const FailureLines lines{kAddChildDomLine, LogLevel::XmlFailure, otherFailureLine, LogLevel::XmlFailure};
    pugi::xml_node target = Access::node(parent);
    // pugixml would write any name verbatim and so produce markup no peer
    // can read; refuse like a DOM that checks names.
    if (target.type() != pugi::node_element || !isXmlName(name)) {
        // No exception is in flight here, so the DOM line is written directly; logCaught would
        // have nothing to rethrow.
        logDomFailure(lines, kDomFailureCode);
        return false;
    }
    pugi::xml_node element;
    try {
        element = target.append_child(pugi::node_element);
        // pugixml signals exhausted memory through a null node or false. Throwing sends these
        // cases through the same cleanup as a failed conversion to UTF-8.
        if (!element || !element.set_name(toUtf8(name).c_str())) throw std::bad_alloc();
        // An empty value gives an element without a text node.
        if (!value.empty()) {
            const std::string text = toUtf8(value);
            // Stored as plain text: pugixml escapes it when printing, so a value passed in already
            // escaped would come out escaped twice.
            pugi::xml_node textNode = element.append_child(pugi::node_pcdata);
            if (!textNode || !textNode.set_value(text.c_str())) throw std::bad_alloc();
        }
    } catch (...) {
        // A half-built element does not stay behind.
        if (element) target.remove_child(element);
        logCaught(lines);
        return false;
    }
    // Set only on success; after a failure the caller's handle is as it was.
    if (child) *child = Access::handle(element);
    return true;
}

bool XMLParser::addChildToNode(const Text& name, const Text& value, const XMLNodeHandle& parent, XMLNodeHandle& child) {
    return appendChild(name, value, parent, &child, u"Caught exception in ... addChildToNode error:%d");
}

bool XMLParser::addChildToNode(const Text& name, const Text& value, const XMLNodeHandle& parent) {
    return appendChild(name, value, parent, nullptr, u"Caught exception in ... addChildToNode. error:%d");
}

// Overwrites the value when the element already has the attribute, so using this method never
// makes a name appear twice.
bool XMLParser::addAttributeToNode(const XMLNodeHandle& node, const Text& name, const Text& value) {
    if (!isInitialized()) {
        xmlLog(LogLevel::FontFailure, u"xmldoc not initialized");
        return false;
    }
    if (!node) return false;
    pugi::xml_node element = Access::node(node);
    if (element.type() != pugi::node_element || !isXmlName(name)) {
        xmlLog(LogLevel::FontFailure, u"Error Occured. com error:%x system error:%d\n", kDomFailureCode, lastError());
        return false;
    }
    // Stays null when the attribute existed before, so the cleanup removes only an attribute this
    // call created.
    pugi::xml_attribute added;
    try {
        const std::string attributeName = toUtf8(name);
        pugi::xml_attribute attribute = element.attribute(attributeName.c_str());
        if (!attribute) {
            attribute = added = element.append_attribute(attributeName.c_str());
            if (!attribute) return false;
        }
        if (!attribute.set_value(toUtf8(value).c_str())) throw std::bad_alloc();
        return true;
    } catch (...) {
        // Memory ran out: no failure line is defined for this operation.
        if (added) element.remove_attribute(added);
        return false;
    }
}

bool XMLParser::deleteNode(const XMLNodeHandle& node) {
    if (!node) {
        xmlLog(LogLevel::Warning, u"Error in deleteNode node is null!");
        return false;
    }
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"deleteNode ... XMLParser not Initialized ...");
        return false;
    }
    const pugi::xml_node parent = Access::node(node).parent();
    // The document node has no parent and cannot be deleted. A node directly under the holder was
    // deleted before, so a second call returns false.
    if (!parent || parent == document_->removed) return false;
    try {
        if (!document_->removed) {
            // Created at the end of the document. It stays last because appendChild accepts only
            // elements as parents, so nothing else is added beside it; selectFirst and selectAll
            // depend on that.
            document_->removed = document_->doc.append_child(pugi::node_element);
            if (!document_->removed) throw std::bad_alloc();
        }
    } catch (...) {
        logCaught(kDeleteLines);
        return false;
    }
    // Refused for a node of another document or one the holder cannot take.
    if (!document_->removed.append_move(Access::node(node))) {
        logDomFailure(kDeleteLines, kDomFailureCode);
        return false;
    }
    return true;
}

bool XMLParser::getXMLStringOfNode(const XMLNodeHandle& node, Text& xml) {
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"getXMLStringOfNode ... XMLParser not Initialized ...");
        return false;
    }
    if (!node) return false;
    try {
        std::string markup;
        // A handle to a deleted node still prints that node, since only the holder itself is left
        // out, and only when the whole document is printed.
        serialize(*document_, Access::node(node), markup);
        xml = fromUtf8(markup);
        // Done on the finished markup, because pugixml writes control characters as references
        // that exist only after printing.
        replaceNonXmlCharacters(xml);
        return true;
    } catch (...) {
        logCaught(kNodeStringLines);
        return false;
    }
}

bool XMLParser::serialisesWellFormed(const XMLNodeHandle& node) const {
    if (!isInitialized() || !node || Access::node(node).type() != pugi::node_element) return false;
    try {
        // A stack of its own: a hostile document nests deeper than calls may.
        std::vector<pugi::xml_node> pending{Access::node(node)};
        // The views point at names owned by the document and stay valid because nothing here
        // changes the tree. The vector is reused from one element to the next.
        std::vector<std::string_view> attributes;
        while (!pending.empty()) {
            // Takes the element added last. The order of the visits does not matter, as one bad
            // name anywhere decides the result.
            const pugi::xml_node element = pending.back();
            pending.pop_back();
            // Stricter than the isXmlName check made when nodes are added, so a name accepted
            // there can still fail here.
            if (!isPortableXmlName(element.name())) return false;
            attributes.clear();
            for (const pugi::xml_attribute attribute : element.attributes()) {
                if (!isPortableXmlName(attribute.name())) return false;
                attributes.emplace_back(attribute.name());
            }
            // Sorting brings equal names together, so comparing neighbours finds every duplicate:
            // b, a, b becomes a, b, b. A repeated attribute is not well-formed XML, though pugixml
            // parses it.
            std::sort(attributes.begin(), attributes.end());
            if (std::adjacent_find(attributes.begin(), attributes.end()) != attributes.end()) return false;
            for (const pugi::xml_node child : element.children()) {
                // Only elements and their attributes carry names to check here; text is left
                // unexamined.
                if (child.type() == pugi::node_element) pending.push_back(child);
            }
        }
        return true;
    } catch (...) {
        return false;  // memory ran out: not known to be sound
    }
}

bool XMLParser::getNodeXMLString(const XMLNodeHandle& node, Text& xml) {
    if (!node) {
        xmlLog(LogLevel::Warning, u"getNodeXMLString ... node is null!");
        return false;
    }
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"getNodeXMLString ... XMLParser not Initialized ...");
        return false;
    }
    // Only the first child is printed, whatever its kind: for an element holding some text and
    // then a child element, the result is the text alone.
    const pugi::xml_node first = firstVisibleChild(*document_, Access::node(node));
    if (!first) return false;
    try {
        std::string markup;
        serialize(*document_, first, markup);
        xml = fromUtf8(markup);
        replaceNonXmlCharacters(xml);
        return true;
    } catch (...) {
        logCaught(kFirstChildStringLines);
        return false;
    }
}

bool XMLParser::getXMLString(Text& xml) {
    if (!isInitialized()) {
        xmlLog(LogLevel::Warning, u"getXMLString ... XMLParser not Initialized ...");
        return false;
    }
    try {
        std::string markup;
        // Passing the document node makes serialize print each top-level node in turn, without the
        // holder.
        serialize(*document_, document_->doc, markup);
        xml = fromUtf8(markup);
        replaceNonXmlCharacters(xml);
        return true;
    } catch (...) {
        logCaught(kDocStringLines);
        return false;
    }
}

// Appends to out without clearing it, so a caller can build a longer text piece by piece.
void appendEscapedXMLText(TextView text, Text& out) {
    for (const char16_t c : text) {
        switch (c) {
            // Each input character is looked at once and the output is never rescanned. An
            // ampersand that already begins a reference is escaped again, so a text must go
            // through here only once.
            case u'&': out += u"&amp;"; break;
            case u'"': out += u"&quot;"; break;
            case u'\'': out += u"&apos;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            default: out.push_back(c); break;
        }
    }
}

bool escapeXMLText(Text& text) {
    try {
        Text escaped;
        // Leaves room for growth by an eighth: 80 units reserve 90. It is an estimate, and a text
        // with more to escape just reallocates.
        escaped.reserve(text.size() + text.size() / 8);
        appendEscapedXMLText(text, escaped);
        // Replaced only when the whole result is ready, so a failure leaves the caller's text
        // unchanged.
        text = std::move(escaped);
        return true;
    } catch (...) {
        return false;
    }
}
