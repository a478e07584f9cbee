// SPDX-License-Identifier: MIT
// Reading a parsed document by walking it, for the large messages whose parts
// are read once, in document order (the sync agent's font lists): a walk
// reads each node once, where a query per part would read the subtree again.
// Texts stay in the document's UTF-8 until a caller converts what it uses.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"

// How a text is read. Direct: as the parsed document holds it. Reparsed: as
// it reads after the node's markup was written out (as getXMLStringOfNode
// writes it) and parsed again: control characters other than tab, line feed
// and carriage return are dropped on the way out, adjacent text nodes become
// one, text that is then whitespace only disappears, and line ends are
// normalised on the way back in. A second round trip changes nothing more.
enum class TextReading { Direct, Reparsed };

struct XMLWalkParts;

// One node of an XMLTree, or null. Valid while its tree lives.
class XMLWalkNode {
public:
    enum class Kind { Null, Element, Text, CData, Other };

    XMLWalkNode() = default;

    [[nodiscard]] Kind kind() const;
    [[nodiscard]] bool isElement() const { return kind() == Kind::Element; }
    explicit operator bool() const { return node_ != nullptr; }
    friend bool operator==(const XMLWalkNode& a, const XMLWalkNode& b) { return a.node_ == b.node_; }

    // Kind, name, value and both neighbours at once: each is a call into the
    // XML library, and a walk that reads a node mostly wants all of them.
    [[nodiscard]] XMLWalkParts parts() const;

    // Null where there is none.
    [[nodiscard]] XMLWalkNode nextSibling() const;
    // Null for the document element (its parent is the document, no element).
    [[nodiscard]] XMLWalkNode parentElement() const;

    // The text content of an element whose parts were read (all text below
    // it, in document order, UTF-8): viewed in the document where the element
    // holds just its value, otherwise read into `storage` (valid while both
    // last). `scratch` is a buffer the call may use.
    [[nodiscard]] std::string_view text(const XMLWalkParts& parts, TextReading reading, std::string& storage,
                                        std::string& scratch) const;
    // Whether that text is not empty; stops at the first text that counts.
    [[nodiscard]] bool hasText(TextReading reading) const;
    // Whether the element has child nodes once read (reparsed, text children
    // that vanish leave none).
    [[nodiscard]] bool hasChildren(TextReading reading) const;

private:
    friend class XMLTree;
    explicit XMLWalkNode(void* node) : node_(node) {}
    void* node_ = nullptr;
};

// Every name and value of a tree that is not empty lies in the tree's one
// buffer, which this many readable bytes follow: a reader may look at that
// many bytes from any of them at once.
inline constexpr size_t kXMLTreePadding = 32;

struct XMLWalkParts {
    XMLWalkNode::Kind kind = XMLWalkNode::Kind::Null;
    const char* name = "";   // an element's, UTF-8; "" for other nodes
    const char* value = "";  // a text's, or an element's own first text (the tree embeds it); UTF-8
    XMLWalkNode firstChild;
    XMLWalkNode nextSibling;
};

// A fixed element name as the words a name of the tree is compared with.
template <size_t N>
struct XMLFixedName {
    static_assert(N > 1 && N <= kXMLTreePadding);
    static constexpr size_t kWords = (N + 7) / 8;
    uint64_t words[kWords] = {};
    uint64_t masks[kWords] = {};
    char first = 0;

    consteval XMLFixedName(const char (&name)[N]) : first(name[0]) {
        for (size_t i = 0; i < N; ++i) {
            const unsigned shift = std::endian::native == std::endian::little ? 8 * (i % 8) : 8 * (7 - i % 8);
            words[i / 8] |= uint64_t{static_cast<unsigned char>(name[i])} << shift;
            masks[i / 8] |= uint64_t{0xFF} << shift;
        }
    }
};

// Whether an element's name (UTF-8, as parts() gives it) is the fixed name
// `Name`, terminator included. Inline, a word at a time: a walk compares
// every element's name with a few fixed ones. A shorter name is read past
// its end, within the padding; a name that starts alike is not empty, so it
// lies in the padded buffer.
template <XMLFixedName Name>
[[nodiscard]] inline bool elementNameIs(const char* own) {
    if (own[0] != Name.first) return false;
    for (size_t i = 0; i < Name.kWords; ++i) {
        uint64_t word;
        std::memcpy(&word, own + 8 * i, sizeof word);
        if ((word & Name.masks[i]) != Name.words[i]) return false;
    }
    return true;
}

class XMLTree {
public:
    XMLTree();
    ~XMLTree();
    XMLTree(const XMLTree&) = delete;
    XMLTree& operator=(const XMLTree&) = delete;

    // Accepts and refuses exactly what XMLParser::initWithXMLString does;
    // failures are not logged (a failed parse never is). On failure the tree
    // is empty.
    [[nodiscard]] bool load(TextView xml);
    // The document element; null when nothing is loaded.
    [[nodiscard]] XMLWalkNode root() const;
    // The node's markup as XMLParser::getXMLStringOfNode writes it.
    [[nodiscard]] Text markup(XMLWalkNode node) const;

private:
    struct Document;
    std::unique_ptr<Document> document_;
};
