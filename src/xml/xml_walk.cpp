// XMLTree and XMLWalkNode over pugixml, and the in-place parse both readers use.
#include "xml/xml_walk.h"

#include <cerrno>
#include <cstring>
#include <new>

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
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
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
