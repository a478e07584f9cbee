// SPDX-License-Identifier: MIT
// Small helpers over pugixml for the container's parties: parsing message
// bodies and files with a line number on failure, reading one text by XPath,
// building and serialising documents, and a one-line summary of a body for
// the trace.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace host::xml {

struct ParseError {
    int line = 0;             // 1-based line of the failure
    std::string description;  // pugixml's description of what went wrong
};

// Parses UTF-8 XML text. False for anything without a root element (empty
// text, plain words such as "Success"), with the line in *error when given.
[[nodiscard]] bool parse(std::string_view text, pugi::xml_document& doc, ParseError* error = nullptr);

// 1-based line on which byte `offset` of `text` lies.
[[nodiscard]] int lineOfOffset(std::string_view text, std::ptrdiff_t offset);

// Text of the first node the query selects (an element's text or an
// attribute's value); empty when nothing is selected. The query must compile.
[[nodiscard]] std::string text(const pugi::xml_node& context, const char* xpath);

// Appends <name>text</name> to parent and returns it.
pugi::xml_node addText(pugi::xml_node parent, const char* name, std::string_view text);

// Markup of a node or a whole document, without declaration or indentation.
[[nodiscard]] std::string serialize(const pugi::xml_node& node);

// One line for the trace: the leaf elements and attributes as name=value,
// passwords masked, cut to about maxLength characters. Text that is not XML
// is shown quoted.
[[nodiscard]] std::string summarize(std::string_view payload, std::size_t maxLength = 150);

// The payload with the text of every element or attribute whose name
// contains "password" replaced by "***"; text that is not XML is returned as it is.
[[nodiscard]] std::string maskSecrets(std::string_view payload);

// Decodes the five XML/HTML entities and numeric references (for HTML
// fragments that travel as text, such as the font rows).
[[nodiscard]] std::string decodeEntities(std::string_view text);

// Cuts text to at most maxLength bytes on a character boundary, marking the cut with "...".
[[nodiscard]] std::string shorten(std::string_view text, std::size_t maxLength);

}  // namespace host::xml
