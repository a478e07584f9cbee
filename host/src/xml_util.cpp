// SPDX-License-Identifier: MIT
// pugixml helpers; see xml_util.h.
#include "xml_util.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "utf.h"

namespace host::xml {
namespace {

// Wraps pugixml for parsing, lookup and output, and turns payloads into short or masked text for
// display. summarize and maskSecrets both parse the payload into a document of their own and use
// isSecretName to decide which values become "***". summarize flattens the tree into name=value
// pairs and cuts the result with shorten, while maskSecrets keeps the XML form and writes it back
// through serialize. decodeEntities and shorten work on plain text and need no document.
struct StringWriter final : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Matches the word anywhere and in any case, so "userPassword" counts too. The lambda takes
// unsigned char because std::tolower is undefined for negative char values.
bool isSecretName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("password") != std::string::npos;
}

void appendPair(std::string& out, std::string_view name, std::string_view value) {
    if (!out.empty()) out += ' ';
    out += name;
    out += '=';
    // Quotes keep a value with spaces in one piece and make an empty one visible as name="".
    // Quotes inside the value are not escaped: the result is for reading, not for parsing back.
    const bool quote = value.empty() || value.find_first_of(" \t\n") != std::string_view::npos;
    if (quote) out += '"';
    for (char c : value) out += (c == '\n' || c == '\t') ? ' ' : c;
    if (quote) out += '"';
}

void summarizeNode(const pugi::xml_node& node, std::string& out, std::size_t limit) {
    for (const pugi::xml_node& child : node.children()) {
        // Checked before each child, so the text may run past the limit by the pairs of one
        // element; the exact cut is left to shorten in summarize.
        if (out.size() > limit) return;
        if (child.type() != pugi::node_element) continue;
        for (const pugi::xml_attribute& a : child.attributes()) {
            const std::string name = std::string(child.name()) + "@" + a.name();
            appendPair(out, name, isSecretName(a.name()) ? "***" : a.value());
        }
        const bool leaf = !child.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
        if (leaf) {
            const std::string_view value = child.text().get();
            // An element that has attributes but no text is already shown by them. One with
            // neither still prints, as name="", so its presence is not lost.
            if (!value.empty() || child.attributes().empty())
                appendPair(out, child.name(), isSecretName(child.name()) ? "***" : value);
        } else {
            summarizeNode(child, out, limit);
        }
    }
}

}  // namespace

bool parse(std::string_view text, pugi::xml_document& doc, ParseError* error) {
    // load_buffer works on its own copy, so the document stays valid after the caller's text is
    // gone.
    const pugi::xml_parse_result result =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (result && doc.document_element()) return true;
    if (error) {
        error->line = lineOfOffset(text, result ? 0 : result.offset);
        error->description = result ? "no root element" : result.description();
    }
    return false;
}

int lineOfOffset(std::string_view text, std::ptrdiff_t offset) {
    const auto end =
        static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size())));
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

std::string text(const pugi::xml_node& context, const char* xpath) {
    const pugi::xpath_node found = context.select_node(xpath);
    if (!found) return {};
    // An XPath result is either an attribute or a node, and each keeps its value in a different
    // place.
    if (found.attribute()) return found.attribute().value();
    return found.node().text().get();
}

pugi::xml_node addText(pugi::xml_node parent, const char* name, std::string_view text) {
    pugi::xml_node child = parent.append_child(name);
    // pugixml wants a terminated string, which a string_view does not promise, hence the copy.
    // Empty text adds no text node, leaving the element itself empty.
    if (!text.empty()) child.text().set(std::string(text).c_str());
    return child;
}

std::string serialize(const pugi::xml_node& node) {
    StringWriter writer;
    if (node.type() == pugi::node_document) {
        // Printing a whole document would add an XML declaration by default; the flag keeps it
        // out.
        node.print(writer, "", pugi::format_raw | pugi::format_no_declaration);
    } else {
        node.print(writer, "", pugi::format_raw);
    }
    return writer.out;
}

std::string summarize(std::string_view payload, std::size_t maxLength) {
    if (payload.empty()) return {};
    pugi::xml_document doc;
    // A payload that is not XML is shown as quoted plain text.
    if (!parse(payload, doc)) return shorten("\"" + std::string(payload) + "\"", maxLength);
    std::string out;
    const pugi::xml_node root = doc.document_element();
    for (const pugi::xml_attribute& a : root.attributes()) appendPair(out, std::string("@") + a.name(), a.value());
    const bool leaf = !root.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    if (leaf) {
        appendPair(out, root.name(), isSecretName(root.name()) ? "***" : root.text().get());
    } else {
        // Starts at the root's children, so the root's own name appears only when it is a leaf.
        summarizeNode(root, out, maxLength);
    }
    return shorten(out, maxLength);
}

std::string maskSecrets(std::string_view payload) {
    if (payload.find("assword") == std::string_view::npos) return std::string(payload);
    pugi::xml_document doc;
    if (!parse(payload, doc)) return std::string(payload);
    // Remembers whether anything changed. If not, the payload is returned byte for byte, because
    // serializing would alter its whitespace.
    bool masked = false;
    for (const pugi::xpath_node& found : doc.select_nodes("//*")) {
        const pugi::xml_node node = found.node();
        // An empty element stays empty, so the output still shows that no value was given.
        if (isSecretName(node.name()) && !std::string_view(node.text().get()).empty()) {
            node.text().set("***");
            masked = true;
        }
        for (pugi::xml_attribute a : node.attributes())
            if (isSecretName(a.name())) {
                a.set_value("***");
                masked = true;
            }
    }
    return masked ? serialize(doc) : std::string(payload);
}

// A single pass whose output is not scanned again: "&amp;lt;" becomes "&lt;", not "<". Anything it
// does not recognise stays as written, starting with its ampersand.
std::string decodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        // A semicolon more than ten characters away is taken as ordinary punctuation, not the end
        // of an entity.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += text[i];
            continue;
        }
        const std::string_view entity = text.substr(i + 1, semi - i - 1);
        std::string replacement;
        if (entity == "amp")
            replacement = "&";
        else if (entity == "lt")
            replacement = "<";
        else if (entity == "gt")
            replacement = ">";
        else if (entity == "quot")
            replacement = "\"";
        else if (entity == "apos")
            replacement = "'";
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string digits(entity.substr(hex ? 2 : 1));
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // The whole digit string must be a number, and the range keeps it to one UTF-16 unit
            // below the surrogates. "&#65;" gives "A".
            if (!digits.empty() && end && *end == '\0' && cp > 0 && cp < 0xD800)
                replacement = toUtf8(std::u16string(1, static_cast<char16_t>(cp)));
        }
        if (replacement.empty()) {
            out += text[i];
            continue;
        }
        out += replacement;
        // Moves to the semicolon; the loop's increment then steps past it.
        i = semi;
    }
    return out;
}

std::string shorten(std::string_view text, std::size_t maxLength) {
    if (text.size() <= maxLength) return std::string(text);
    // The cut moves back while it would fall inside a UTF-8 character: "aé" limited to 2 bytes
    // becomes "a...". The dots come on top of maxLength.
    std::size_t cut = maxLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

}  // namespace host::xml
