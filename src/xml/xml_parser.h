// SPDX-License-Identifier: MIT
// XMLParser: the one class through which every message body is read and
// written. One document per object; short-lived, owned by one thread.
// Failures never throw: each operation returns its failure result and logs
// its line (component "FRAMUtils", sub-component "XMLParser").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"

// Handle to one element of a document, or null. Valid while its XMLParser
// lives and holds the same document; a removed element stays valid (detached).
class XMLNodeHandle {
public:
    XMLNodeHandle() = default;

    [[nodiscard]] bool isNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }
    // Equal for handles to one node; for sets and maps of nodes.
    [[nodiscard]] const void* id() const { return node_; }
    friend bool operator==(const XMLNodeHandle& a, const XMLNodeHandle& b) { return a.node_ == b.node_; }

private:
    friend struct XMLNodeAccess;
    explicit XMLNodeHandle(void* node) : node_(node) {}

    void* node_ = nullptr;  // the DOM's node, opaque outside the wrapper
};

// Nodes selected by a query, in document order (elements, attributes or text).
// Valid as long as the handles in it.
class XMLNodeList {
public:
    [[nodiscard]] size_t size() const { return items_.size(); }
    [[nodiscard]] bool empty() const { return items_.empty(); }

private:
    friend struct XMLNodeAccess;
    struct Item {
        void* node = nullptr;
        void* attribute = nullptr;  // set for a selected attribute, whose element is `node`
    };
    std::vector<Item> items_;
};
using XMLNodeListHandle = std::shared_ptr<const XMLNodeList>;

class XMLParser {
public:
    // The DOM's document with the holder of removed nodes; opaque outside the wrapper.
    struct Document;

    XMLParser();
    ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // Loading. On failure the held document (if any) stays.
    [[nodiscard]] bool initWithXMLPath(const Text& path);
    [[nodiscard]] bool initWithXMLString(TextView xml);

    // Queries are location paths over the whole document; positional indexes
    // count from 0 ("//a/b[0]/c" is the first b).
    [[nodiscard]] bool nodeExistsXQuery(const Text& query);
    // value untouched on failure.
    [[nodiscard]] bool stringValueForXQuery(const Text& query, Text& value);
    // Null unless the first selected node is an element.
    [[nodiscard]] XMLNodeHandle getNodeForXQuery(const Text& query);
    // Null (and *count 0) when nothing is selected.
    [[nodiscard]] XMLNodeListHandle getNodeListForXQuery(const Text& query, int32_t* count = nullptr);
    // Null for a null list, an index outside it or a non-element node.
    [[nodiscard]] XMLNodeHandle getNodeAtIndexFromNodeList(const XMLNodeListHandle& list, int32_t index);
    // Null and *count 0 for a null node, no children or no count argument.
    [[nodiscard]] XMLNodeListHandle getChildNodeListOfNode(const XMLNodeHandle& node, int32_t* count);
    // The node's parent (for the root element, the document itself); null for
    // a null node and above the document.
    [[nodiscard]] XMLNodeHandle getParentOfNode(const XMLNodeHandle& node) const;
    // The string value of the node's first child element called `name`, as
    // "<node>/<name>" would read it; false, text untouched, when there is none.
    [[nodiscard]] bool getChildElementText(const XMLNodeHandle& node, const Text& name, Text& text) const;

    // Maps: first insertion of a key wins.
    [[nodiscard]] TextMap getAttrsMapOfNode(const XMLNodeHandle& node);
    [[nodiscard]] TextMap getMapFromNode(const XMLNodeHandle& node);
    [[nodiscard]] TextMap getMapOfNode(const XMLNodeHandle& node);

    // Building. Note the argument orders: the child's name and value come
    // before its parent; the attribute's element comes first.
    bool getRootNode(XMLNodeHandle& root);
    bool addChildToNode(const Text& name, const Text& value, const XMLNodeHandle& parent, XMLNodeHandle& child);
    bool addChildToNode(const Text& name, const Text& value, const XMLNodeHandle& parent);
    bool addAttributeToNode(const XMLNodeHandle& node, const Text& name, const Text& value);
    bool deleteNode(const XMLNodeHandle& node);

    // Serialising, without an added declaration or indentation. xml untouched
    // on failure.
    bool getXMLStringOfNode(const XMLNodeHandle& node, Text& xml);
    // Whether getXMLStringOfNode(node) is a well-formed document to any
    // peer: loading is lenient about names and repeated attributes, a peer's
    // parser is not (and may know only the first edition's name characters,
    // so only ASCII and Latin-1 letters count). The characters of texts need
    // no check: serialising replaces them.
    [[nodiscard]] bool serialisesWellFormed(const XMLNodeHandle& node) const;
    bool getNodeXMLString(const XMLNodeHandle& node, Text& xml);
    bool getXMLString(Text& xml);

private:
    friend struct XMLNodeAccess;

    [[nodiscard]] bool isInitialized() const { return document_ != nullptr; }
    [[nodiscard]] bool appendChild(const Text& name, const Text& value, const XMLNodeHandle& parent,
                                   XMLNodeHandle* child, const char16_t* otherFailureLine);

    std::unique_ptr<Document> document_;
};

// Escapes & " ' < > in place with their entity references, in one pass (an
// existing reference is escaped again). Returns true (false, text unchanged,
// only when memory runs out).
bool escapeXMLText(Text& text);
// The same references, appended to `out`: for a caller that escapes into a
// buffer it keeps.
void appendEscapedXMLText(TextView text, Text& out);
