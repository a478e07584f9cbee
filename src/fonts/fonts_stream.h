// SPDX-License-Identifier: MIT
// Reading the sync agent's fonts messages in one pass over their UTF-16 text,
// without a document and without a UTF-8 copy: the fonts are gathered as
// views of the text (or of the few texts that needed decoding) and applied
// to the model only once the whole text was read.
//
// It reads the shapes agents send: elements without attributes, text, the
// XML declaration, white space between elements, the five predefined
// entities and character references, CDATA sections, comments. Any other
// shape (attributes, a DOCTYPE, processing instructions, an encoding other
// than UTF-8 or UTF-16, control characters, lone surrogates, elements that
// mix text and elements, malformed markup) is left to the document reading
// of fonts_parser.h, which stays the reference: for what it reads, this
// reader gives the same model, result and log lines.
#pragma once

#include <cstdint>
#include <vector>

#include "base/text.h"
#include "fonts/font_family.h"
#include "fonts/fonts_parser.h"

class FontsStream {
public:
    explicit FontsStream(Text locale);

    // Reads a whole message as parseFontsMessage reads it in `mode`. False:
    // the document reading must read it; nothing was changed.
    [[nodiscard]] bool readMessage(TextView text, ParseMode mode);
    // Reads a FontsInfoResponse: the fonts of its list as findFontsInfoList
    // and parseFontsInfoList read them. False as above.
    [[nodiscard]] bool readResponse(TextView text);

    // After readResponse: the list's markup in the text (empty without a
    // list), and whether it is byte for byte what writing the list out of
    // its document gives.
    [[nodiscard]] TextView list() const { return list_; }
    [[nodiscard]] bool listIsItsMarkup() const { return listIsMarkup_; }

    // Applies the fonts read, with the log lines the document reading writes
    // on the way; returns its result.
    ParseResult apply(FontModel& model) const;

private:
    // A text read: a span of the message, or of decoded_ when `decoded`.
    // Eight bytes: a large list gathers seven for each of its fonts.
    struct Piece {
        uint32_t offset = 0;
        uint32_t size : 31 = 0;
        uint32_t decoded : 1 = 0;
    };
    struct Font {
        Piece id;
        Piece fullName;
        Piece conflictingFontName;
        Piece variationName;
        Piece sortOrder;
        Piece family;
        Piece familyURL;
        FontStatus status = FontStatus::Deactivated;
        uint32_t propertiesRead = 0;  // each writes the locale's log line
    };

    class Reader;
    friend class Reader;

    [[nodiscard]] bool read(TextView text, bool response, const char16_t* fontsParent, ParseResult start);
    [[nodiscard]] TextView view(const Piece& piece) const;

    const Text locale_;
    TextView text_;
    std::vector<Font> fonts_;
    Text decoded_;
    ParseResult result_ = ParseResult::Nothing;
    TextView list_;
    bool listIsMarkup_ = true;
};
