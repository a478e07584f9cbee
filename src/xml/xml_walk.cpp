// XMLTree and XMLWalkNode over pugixml, and the in-place parse both readers use.
#include "xml/xml_walk.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "base/log.h"
#include "xml/xml_document_detail.h"

namespace xml_detail {

bool parseText(pugi::xml_document& document, TextView text) {
    if (text.empty()) return false;
    const size_t length = utf8Length(text);
    auto* buffer = static_cast<char*>(pugi::get_memory_allocation_function()(length));
    if (!buffer) throw std::bad_alloc();
    writeUtf8(text, buffer);
    const pugi::xml_parse_result result =
        document.load_buffer_inplace_own(buffer, length, kParseOptions, pugi::encoding_utf8);
    if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
    return result && document.document_element();
}

}  // namespace xml_detail

namespace {

[[nodiscard]] pugi::xml_node asNode(void* node) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node));
}

class Utf8Writer final : public pugi::xml_writer {
public:
    explicit Utf8Writer(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

}  // namespace

XMLWalkNode::Kind XMLWalkNode::kind() const {
    switch (asNode(node_).type()) {
        case pugi::node_null: return Kind::Null;
        case pugi::node_element: return Kind::Element;
        case pugi::node_pcdata: return Kind::Text;
        case pugi::node_cdata: return Kind::CData;
        default: return Kind::Other;
    }
}

const char* XMLWalkNode::name() const {
    const pugi::xml_node node = asNode(node_);
    return node.type() == pugi::node_element ? node.name() : "";
}

bool XMLWalkNode::nameIs(const char* name) const {
    const pugi::xml_node node = asNode(node_);
    if (node.type() != pugi::node_element) return false;
    const char* own = node.name();
    return own[0] == name[0] && std::strcmp(own, name) == 0;
}

const char* XMLWalkNode::value() const {
    const pugi::xml_node node = asNode(node_);
    const pugi::xml_node_type type = node.type();
    return type == pugi::node_pcdata || type == pugi::node_cdata ? node.value() : "";
}

XMLWalkNode XMLWalkNode::firstChild() const {
    return XMLWalkNode(asNode(node_).first_child().internal_object());
}

XMLWalkNode XMLWalkNode::nextSibling() const {
    return XMLWalkNode(asNode(node_).next_sibling().internal_object());
}

XMLWalkNode XMLWalkNode::firstChildElement() const {
    for (pugi::xml_node child = asNode(node_).first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) return XMLWalkNode(child.internal_object());
    }
    return {};
}

XMLWalkNode XMLWalkNode::nextSiblingElement() const {
    for (pugi::xml_node next = asNode(node_).next_sibling(); next; next = next.next_sibling()) {
        if (next.type() == pugi::node_element) return XMLWalkNode(next.internal_object());
    }
    return {};
}

namespace {

[[nodiscard]] bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void appendWithoutControls(const char* value, std::string& run) {
    for (const char* p = value; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') run.push_back(static_cast<char>(c));
    }
}

[[nodiscard]] bool blank(std::string_view run) {
    for (const char c : run) {
        if (!isXmlSpace(c)) return false;
    }
    return true;
}

// The run of adjacent text nodes starting at `text`, as written out (control
// characters dropped); returns its last node.
pugi::xml_node collectRun(pugi::xml_node text, std::string& run) {
    run.clear();
    appendWithoutControls(text.value(), run);
    for (pugi::xml_node next = text.next_sibling(); next && next.type() == pugi::node_pcdata;
         next = text.next_sibling()) {
        text = next;
        appendWithoutControls(text.value(), run);
    }
    return text;
}

// The run as the second parse makes it one node (or none): line ends normalised.
void appendReparsedRun(std::string_view run, std::string& out) {
    if (blank(run)) return;
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i] != '\r') {
            out.push_back(run[i]);
        } else {
            out.push_back('\n');
            if (i + 1 < run.size() && run[i + 1] == '\n') ++i;
        }
    }
}

// Visits every node below `top` in document order, without recursion
// (documents may nest deeply); `visit` returns the node to continue from
// (itself, or the last node of a run it consumed) and false to stop.
template <typename Visit>
void walkBelow(pugi::xml_node top, Visit visit) {
    pugi::xml_node cur = top.first_child();
    while (cur) {
        if (cur.type() == pugi::node_element) {
            if (const pugi::xml_node child = cur.first_child()) {
                cur = child;
                continue;
            }
        } else if (!visit(cur)) {
            return;
        }
        while (cur != top && !cur.next_sibling()) cur = cur.parent();
        if (cur == top) break;
        cur = cur.next_sibling();
    }
}

}  // namespace

void XMLWalkNode::appendText(TextReading reading, std::string& out, std::string& scratch) const {
    walkBelow(asNode(node_), [&](pugi::xml_node& node) {
        const pugi::xml_node_type type = node.type();
        if (type == pugi::node_cdata || (type == pugi::node_pcdata && reading == TextReading::Direct)) {
            out += node.value();
        } else if (type == pugi::node_pcdata) {
            node = collectRun(node, scratch);
            appendReparsedRun(scratch, out);
        }
        return true;
    });
}

bool XMLWalkNode::hasText(TextReading reading, std::string& scratch) const {
    bool found = false;
    walkBelow(asNode(node_), [&](pugi::xml_node& node) {
        const pugi::xml_node_type type = node.type();
        if (type == pugi::node_cdata || (type == pugi::node_pcdata && reading == TextReading::Direct)) {
            found = *node.value() != 0;
        } else if (type == pugi::node_pcdata) {
            node = collectRun(node, scratch);
            found = !blank(scratch);
        }
        return !found;
    });
    return found;
}

bool XMLWalkNode::hasChildren(TextReading reading, std::string& scratch) const {
    pugi::xml_node child = asNode(node_).first_child();
    if (!child) return false;
    if (reading == TextReading::Direct) return true;
    for (; child; child = child.next_sibling()) {
        if (child.type() != pugi::node_pcdata) return true;
    }
    return hasText(TextReading::Reparsed, scratch);
}

XMLWalkNode XMLWalkNode::parentElement() const {
    const pugi::xml_node parent = asNode(node_).parent();
    return parent.type() == pugi::node_element ? XMLWalkNode(parent.internal_object()) : XMLWalkNode();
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
        if (!xml_detail::parseText(loaded->document, xml)) return false;
        document_ = std::move(loaded);
        return true;
    } catch (...) {
        // Only memory can run out here; reported as the wrapper's parse reports it.
        try {
            logging::line(40, u"FRAMUtils", u"XMLParser", u"", u"Caught exception in ... initWithXMLString. error:%d",
                          static_cast<int32_t>(errno));
        } catch (...) {
        }
        return false;
    }
}

XMLWalkNode XMLTree::root() const {
    if (!document_) return {};
    return XMLWalkNode(document_->document.document_element().internal_object());
}

Text XMLTree::markup(XMLWalkNode node) const {
    if (!node) return {};
    std::string out;
    Utf8Writer writer(out);
    asNode(node.node_).print(writer, PUGIXML_TEXT(""), xml_detail::kFormat, pugi::encoding_utf8);
    return fromUtf8(out);
}
