// SPDX-License-Identifier: MIT
// The streaming reader of the fonts messages against the document reading.
// The input's first byte picks the message (a push, a fonts list, a
// FontsInfoResponse), the locale and how the rest is read: as the text itself
// (lenient UTF-8, so lone surrogates can be reached), or as steps that build a
// text from the messages' own names and texts, which is mostly well formed
// and so reaches deep into both readers. Both readers start from an empty model;
// the streaming one hands what it does not read to the document reading, as
// the handlers do. Model, result and log lines must be the same, and a list
// the streaming reader would log as the text holds it must be the list's
// markup. At exit: how many inputs ran and how many the streaming reader read.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>
#include <algorithm>

#include "base/log.h"
#include "fonts/font_family.h"
#include "fonts/fonts_parser.h"
#include "fonts/fonts_stream.h"
#include "fuzz_support.h"
#include "xml/xml_walk.h"

namespace {

Text gLines;

// The log lines with their arguments applied (%s, %d, %x).
void recordLine(int32_t level, const char16_t*, const char16_t*, const char16_t*, const char16_t* operation,
                const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    gLines += intToText(level) + u" " + operation + u" ";
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%' || !p[1]) {
            gLines.push_back(*p);
            continue;
        }
        ++p;
        if (*p == u's') {
            const char16_t* s = va_arg(args, const char16_t*);
            gLines += s ? s : u"(null)";
        } else if (*p == u'd' || *p == u'x') {
            const int32_t v = va_arg(args, int32_t);
            gLines += *p == u'd' ? intToText(v) : fromUtf8(std::to_string(static_cast<uint32_t>(v)));
        } else {
            gLines.push_back(*p);
        }
    }
    gLines.push_back(u'\n');
    va_end(args);
}

Text dump(const FontModel& model) {
    Text out = u"downloading=" + intToText(static_cast<int32_t>(model.downloading)) + u" withFonts=" +
               intToText(static_cast<int32_t>(model.withFonts)) + u"\n";
    for (const auto& [key, family] : model.families) {
        out += u"family[" + key + u"] " + family.name + u" " + family.familyURL + u" changed=" +
               (family.changed ? u"1" : u"0") + u" prev=" + intToText(family.previousStatus) + u" status=" +
               intToText(family.status) + u" downloading=" + intToText(family.downloadingCount) + u" one=" +
               (family.syncedOneFont ? u"1" : u"0") + u"\n";
        for (const FontView view : family.fonts) {
            const FontEntry font = view.entry();
            out += u" font " + font.id + u"|" + font.fullName + u"|" + fontStatusText(font.status) + u"|" +
                   font.conflictingFontName + u"|" + font.variationName + u"|" + font.sortOrder + u"\n";
        }
        for (const auto& [id, status] : family.failedFonts) out += u" failed " + id + u"=" + fontStatusText(status) + u"\n";
    }
    return out;
}

// A text built step by step: open or close an element of the messages'
// vocabulary, write a text, a reference, a comment, a CDATA section, white
// space or a few raw bytes. Open elements are closed at the end.
Text build(const uint8_t* data, size_t size) {
    static const char16_t* const kNames[] = {
        u"push",      u"fontsInfo", u"response", u"font",    u"id",      u"status",  u"conflictingFontName",
        u"properties", u"familyName", u"variationName", u"sortOrder", u"familyURL", u"fullName", u"i18n",
        u"locales",   u"locale",    u"ianaTag",  u"x"};
    static const char16_t* const kTexts[] = {
        u"activated", u"downloading", u"downloadFailed", u"conflict", u"deactivated", u"fr", u"fr_FR", u"zh-Hant",
        u"Fam",       u"Fam Bold",    u" ",              u"\n  ",      u"&amp;",      u"&lt;", u"&gt;",  u"&#233;",
        u"&#x1F600;", u"&#32;",       u"a>b",            u"&quot;",   u"\t",         u"'",    u"\u00e9", u"&#x41;"};
    Text out;
    std::vector<const char16_t*> open;
    size_t i = 0;
    const auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    if (size && data[0] & 1) out += u"<?xml version=\"1.0\"?>";
    while (i < size) {
        const uint8_t op = next();
        switch (op % 12) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const char16_t* name = kNames[next() % std::size(kNames)];
                out += Text(u"<") + name + u">";
                open.push_back(name);
                break;
            }
            case 4:
            case 5:
                if (!open.empty()) {
                    out += Text(u"</") + open.back() + u">";
                    open.pop_back();
                }
                break;
            case 6: out += Text(u"<") + kNames[next() % std::size(kNames)] + u"/>"; break;
            case 7:
            case 8: out += kTexts[next() % std::size(kTexts)]; break;
            case 9: out += u"<!-- c -->"; break;
            case 10: out += Text(u"<![CDATA[") + kTexts[next() % std::size(kTexts)] + u"]]>"; break;
            default: {
                const size_t n = std::min<size_t>(next() % 8, size - i);
                out += fuzz::decodeLoose(data + i, n);
                i += n;
                break;
            }
        }
    }
    while (!open.empty()) {
        out += Text(u"</") + open.back() + u">";
        open.pop_back();
    }
    return out;
}

struct Outcome {
    ParseResult result = ParseResult::Nothing;
    Text model;
    Text lines;
};

struct Counts {
    size_t inputs = 0;
    size_t streamed = 0;
    ~Counts() { std::fprintf(stderr, "fuzz_stream: %zu inputs, %zu read by the streaming reader\n", inputs, streamed); }
} gCounts;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const Text kLocales[] = {u"fr_FR", u"en_US", u"zh_TW", u"zh_CN", u"fr", u""};
    const int kind = (data[0] & 0x7F) % 3;
    const Text& locale = kLocales[((data[0] & 0x7F) / 3) % 6];
    const Text text = data[0] & 0x80 ? build(data + 1, size - 1) : fuzz::decodeLoose(data + 1, size - 1);
    logging::setLogCallback(recordLine);
    ++gCounts.inputs;

    // The document reading, as the handlers read each message.
    Outcome document;
    Text markup;
    {
        FontModel model;
        gLines.clear();
        if (kind == 2) {
            XMLTree tree;
            const XMLWalkNode list = tree.load(text) ? findFontsInfoList(tree) : XMLWalkNode();
            markup = tree.markup(list);
            document.result = parseFontsInfoList(list, locale, model);
        } else {
            document.result = parseFontsMessage(text, kind == 0 ? ParseMode::Push : ParseMode::FontsInfo, locale, model);
        }
        document.model = dump(model);
        document.lines = gLines;
    }

    Outcome streamed;
    {
        FontModel model;
        gLines.clear();
        FontsStream stream(locale);
        const ParseMode mode = kind == 0 ? ParseMode::Push : ParseMode::FontsInfo;
        const bool read = kind == 2 ? stream.readResponse(text) : stream.readMessage(text, mode);
        if (read) {
            ++gCounts.streamed;
            if (kind == 2 && stream.listIsItsMarkup() && Text(stream.list()) != markup) {
                fuzz::fail("the list logged as the text holds it is not its markup", Text(stream.list()));
            }
            // What the reader gathered stays unread until it is applied.
            if (!gLines.empty()) fuzz::fail("the streaming reader logged before applying", gLines);
            streamed.result = stream.apply(model);
        } else if (kind == 2) {
            XMLTree tree;
            streamed.result =
                parseFontsInfoList(tree.load(text) ? findFontsInfoList(tree) : XMLWalkNode(), locale, model);
        } else {
            streamed.result = parseFontsMessage(text, mode, locale, model);
        }
        streamed.model = dump(model);
        streamed.lines = gLines;
    }
    logging::setLogCallback(nullptr);

    if (streamed.result != document.result) fuzz::fail("the result differs", text);
    if (streamed.model != document.model) fuzz::fail("the model differs", streamed.model + u"\n----\n" + document.model);
    if (streamed.lines != document.lines) fuzz::fail("the log lines differ", streamed.lines + u"\n----\n" + document.lines);
    return 0;
}
