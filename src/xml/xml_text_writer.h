// SPDX-License-Identifier: MIT
// Writing a small document by appending text, for the messages the library
// sends often (the font rows, requests to the agent and the container).
// The text is byte for byte what building the same elements with XMLParser
// and serialising with getXMLString gives: the same escaping, U+FFFD for
// every character XML does not allow (xml_characters.h), a value cut at
// U+0000, an element without children written as "<name/>".
#pragma once

#include <string_view>

#include "base/text.h"

class XMLTextWriter {
public:
    // Names are the caller's own XML names; they are written as given.
    void open(std::u16string_view name);
    // Only before the element's first child or text.
    void attribute(std::u16string_view name, TextView value);
    void close(std::u16string_view name);
    // A child with text; an empty value gives an empty element.
    void element(std::u16string_view name, TextView value);
    // Text of the open element (after its attributes); an empty value adds nothing.
    void text(TextView value);
    // One text of the open element written in pieces: the bytes are those of
    // text() with the pieces joined (a U+0000 ends the whole text), as long
    // as no piece ends inside a surrogate pair. open() starts a new text.
    void textPiece(TextView value);
    // A piece already escaped as textPiece escapes it, with no U+0000 in it
    // (the fixed markup of a fragment, escaped once by the caller).
    void escapedPiece(TextView escaped);

    [[nodiscard]] const Text& text() const { return out_; }
    [[nodiscard]] Text take() { return std::move(out_); }
    void reserve(size_t size) { out_.reserve(size); }

private:
    void endOpenTag();
    // Whether the value ended at a U+0000.
    bool appendEscaped(TextView value, bool inAttribute);

    Text out_;
    bool tagOpen_ = false;
    bool pieceCut_ = false;
};
