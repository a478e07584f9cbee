// Reading a parsed document by walking it, for the large messages whose parts
// are read once, in document order (the sync agent's font lists): a walk
// reads each node once, where a query per part would read the subtree again.
// Texts stay in the document's UTF-8 until a caller converts what it uses.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"

// One node of an XMLTree, or null. Valid while its tree lives.
class XMLWalkNode {
public:
    enum class Kind { Null, Element, Text, CData, Other };

    XMLWalkNode() = default;

    [[nodiscard]] Kind kind() const;
    [[nodiscard]] bool isElement() const { return kind() == Kind::Element; }
    explicit operator bool() const { return node_ != nullptr; }
    friend bool operator==(const XMLWalkNode& a, const XMLWalkNode& b) { return a.node_ == b.node_; }

    // An element's name, UTF-8; "" for other nodes.
    [[nodiscard]] const char* name() const;
    [[nodiscard]] bool nameIs(const char* name) const;
    // The text of a text or CDATA node, UTF-8; "" for other nodes.
    [[nodiscard]] const char* value() const;

    // Null where there is none.
    [[nodiscard]] XMLWalkNode firstChild() const;
    [[nodiscard]] XMLWalkNode nextSibling() const;
    // Null for the document element (its parent is the document, no element).
    [[nodiscard]] XMLWalkNode parentElement() const;

private:
    friend class XMLTree;
    explicit XMLWalkNode(void* node) : node_(node) {}
    void* node_ = nullptr;
};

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
