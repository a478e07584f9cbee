// SPDX-License-Identifier: MIT
// What the two readers of this folder share about pugixml: the parse and
// print options and the parse of a UTF-16 text in place. Included only by the
// .cpp files of xml/; no other folder sees a pugixml type.
#pragma once

#include <bit>
#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <type_traits>

#include "base/text.h"

namespace xml_detail {

// Whitespace-only text is dropped (the default); a declaration the text
// carried is kept. DOCTYPE stays unparsed and entities are never expanded.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration;
// Control characters come out as references ("&#01;"), which the serialising
// operations then replace by the characters rule (xml_characters.h).
constexpr unsigned kFormat = pugi::format_raw | pugi::format_no_declaration;

// A pugixml node is a handle holding one node pointer, which both readers
// keep as an opaque pointer. Both directions go by copying that pointer: the
// library's own constructor and accessor are calls into it, and a walk makes
// several per node.
static_assert(sizeof(pugi::xml_node) == sizeof(void*) && std::is_trivially_copyable_v<pugi::xml_node>);

[[nodiscard]] inline pugi::xml_node asNode(void* node) {
    return std::bit_cast<pugi::xml_node>(node);
}

[[nodiscard]] inline void* handleOf(pugi::xml_node node) {
    return std::bit_cast<void*>(node);
}

// Converts the text to UTF-8 straight into a buffer the document takes over
// and parses it there. False on a parse error or a document without an
// element; running out of memory throws std::bad_alloc. With embedText an
// element's first text becomes its value instead of a node of its own
// (pugixml's parse_embed_pcdata), except in a document where a text could
// read as empty; the text a reader sees is the same either way, and so is
// what is accepted.
// Collects a print of a document or node as UTF-8.
class Utf8Writer final : public pugi::xml_writer {
public:
    explicit Utf8Writer(std::string& out) : out_(out) {}
    void write(const void* data, std::size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

[[nodiscard]] bool parseText(pugi::xml_document& document, TextView text, bool embedText = false);

}  // namespace xml_detail
