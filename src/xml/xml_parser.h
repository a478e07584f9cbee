// XMLParser: the one class through which every message body is read and
// written. One document per object; short-lived, owned by one thread.
// Failures never throw: each operation returns its failure result and logs
// its line (component "FRAMUtils", sub-component "XMLParser").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "plugin/text.h"

// Handle to one element of a document, or null. Valid while its XMLParser
// lives and holds the same document; a removed element stays valid (detached).
class XMLNodeHandle {
public:
    XMLNodeHandle() = default;
    explicit XMLNodeHandle(pugi::xml_node node) : node_(node) {}

    [[nodiscard]] bool isNull() const { return !node_; }
    explicit operator bool() const { return static_cast<bool>(node_); }
    [[nodiscard]] pugi::xml_node node() const { return node_; }
    friend bool operator==(const XMLNodeHandle& a, const XMLNodeHandle& b) { return a.node_ == b.node_; }

private:
    pugi::xml_node node_;
};

// Nodes selected by a query, in document order (elements, attributes or text).
// Valid as long as the handles in it.
using XMLNodeList = std::vector<pugi::xpath_node>;
using XMLNodeListHandle = std::shared_ptr<const XMLNodeList>;

class XMLParser {
public:
    XMLParser();
    ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // Loading. On failure the held document (if any) stays.
    [[nodiscard]] bool initWithXMLPath(const Text& path);
    [[nodiscard]] bool initWithXMLString(const Text& xml);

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
    bool getNodeXMLString(const XMLNodeHandle& node, Text& xml);
    bool getXMLString(Text& xml);

private:
    [[nodiscard]] bool isInitialized() const { return document_ != nullptr; }
    void adopt(std::unique_ptr<pugi::xml_document> document);
    // The one evaluation of a query; failures are logged as nodeExistsXQuery
    // logs them. Empty / false when nothing is selected or on failure.
    [[nodiscard]] pugi::xpath_node selectFirst(const Text& query) const;
    [[nodiscard]] bool selectAll(const Text& query, pugi::xpath_node_set& out) const;
    [[nodiscard]] bool isRemoved(const pugi::xpath_node& node) const;
    [[nodiscard]] pugi::xml_node firstVisibleChild(pugi::xml_node node) const;
    void serialize(pugi::xml_node node, std::string& out) const;
    [[nodiscard]] bool appendChild(const Text& name, const Text& value, const XMLNodeHandle& parent,
                                   XMLNodeHandle* child, const char16_t* otherFailureLine);

    std::unique_ptr<pugi::xml_document> document_;
    // Removed nodes are moved here instead of being freed, so that handles to
    // them stay valid. Last child of the document, hidden from every query,
    // listing and serialisation; created on the first removal.
    pugi::xml_node removed_;
};

// Escapes & " ' < > in place with their entity references, in one pass (an
// existing reference is escaped again). Returns true (false, text unchanged,
// only when memory runs out).
bool escapeXMLText(Text& text);
