// SPDX-License-Identifier: MIT
// The document reading and the streaming reader against the reference
// reading (second document per font's properties, a response's list
// serialised and parsed again): over a generated corpus of agent messages,
// ordinary and hostile, all three must leave the same model, return the same
// result and write the same log lines. The streaming reader hands what it
// does not read to the document reading, as the handlers do.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fonts/font_family.h"
#include "fonts/fonts_parser.h"
#include "fonts/fonts_stream.h"
#include "support/fake_container.h"
#include "support/reference_fonts_parser.h"
#include "xml/xml_walk.h"

namespace {

// Everything a reader of the model can see, in map order.
Text dumpModel(const FontModel& model) {
    // The dump is plain text so that two models compare with one string equality, and a mismatch
    // prints as readable lines instead of an opaque object.
    Text out;
    // The map key is printed beside the family's own name, so a family filed under the wrong key
    // shows up even when its fields are right.
    for (const auto& [key, family] : model.families) {
        out += u"family[" + key + u"] name=" + family.name + u" url=" + family.familyURL + u" changed=" +
               (family.changed ? u"1" : u"0") + u" prev=" + intToText(family.previousStatus) + u" status=" +
               intToText(family.status) + u" downloading=" + intToText(family.downloadingCount) + u" syncedOne=" +
               (family.syncedOneFont ? u"1" : u"0") + u"\n";
        for (const FontView view : family.fonts) {
            const FontEntry font = view.entry();
            out += u"  font id=" + font.id + u" full=" + font.fullName + u" status=" + fontStatusText(font.status) +
                   u" conflicting=" + font.conflictingFontName + u" variation=" + font.variationName + u" sort=" +
                   font.sortOrder + u"\n";
        }
        // Failed fonts are kept by id in a container of their own, apart from the fonts above, so
        // a reader that records a failure in only one of the two places is noticed.
        for (const auto& [id, status] : family.failedFonts) {
            out += u"  failed " + id + u"=" + fontStatusText(status) + u"\n";
        }
    }
    return out;
}

// Lines are written in the order they were logged. The same lines in another order, or at another
// level, therefore count as a difference.
Text dumpLines(const std::vector<LoggedLine>& lines) {
    Text out;
    for (const LoggedLine& line : lines) {
        out += intToText(line.level) + u" " + line.operation + u" " + line.text + u"\n";
    }
    return out;
}

// A random agent message built from the pieces real and hostile messages are made of.
class MessageGenerator {
public:
    // Clean: only the shapes the streaming reader reads itself.
    explicit MessageGenerator(uint32_t seed, bool clean = false) : random_(seed), clean_(clean) {}

    // Top-level fonts start at depth 0. font() nests further ones only while the depth is below 2,
    // so a chain goes at most three fonts deep: 0, 1, 2.
    Text fonts(int count) {
        Text out;
        for (int i = 0; i < count; ++i) out += font(0);
        return out;
    }

    // The body must already be markup, since it is pasted in unescaped. In both modes half of the
    // draws give the bare element: 3 to 5 of 6 when clean, 6 to 11 of 12 otherwise.
    Text wrapper(const Text& body, const char16_t* element) {
        const Text open = Text(u"<") + element + u">";
        const Text close = Text(u"</") + element + u">";
        if (clean_) {
            switch (pick(6)) {
                case 0: return u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + open + body + close + u"\n";
                case 1: return u"<!-- agent -->" + open + u"\n  " + body + u"\n" + close;
                case 2: return u"<outer>" + open + body + close + u"<x/></outer>";
                default: return open + body + close;
            }
        }
        switch (pick(12)) {
            // Two sibling elements of the wanted name, the second with a font of its own, so the
            // dump tells whether a reader took the first, the second or both.
            case 0: return u"<outer>" + open + body + close + open + fonts(1) + close + u"</outer>";
            case 1: return u"<?xml version=\"1.0\"?>" + open + body + close;
            case 2: return open + body + close + u"<second/>trailing";
            case 3: return open + body;  // does not load
            // The generated body is dropped here; the message is bare text with no element at all.
            case 4: return u"Success";
            case 5: return u"<a><b>" + open + body + close + u"</b></a>";
            default: return open + body + close;
        }
    }

    Text response(const Text& body) {
        // The mode is tested before the draw, so a hostile generator spends no random number here.
        // Swapping the two operands would change what the hostile seeds from 1 to 80 produce.
        if (clean_ && pick(3) == 0) {
            return u"<?xml version=\"1.0\"?>\r\n<response>\r\n  <status>success</status>\r\n  <fontsInfo>" + body +
                   u"</fontsInfo>\r\n</response>\r\n";
        }
        // Cases 0 to 3 serve both modes, and case 4 splits by mode. Draws 5 to 9 give the ordinary
        // response, with other fields ahead of the list.
        switch (pick(10)) {
            case 0: return u"<response><status>success</status></response>";
            case 1: return u"<other><fontsInfo>" + body + u"</fontsInfo></other>";
            case 2:
                return u"<response><fontsInfo>" + body + u"</fontsInfo><fontsInfo>" + fonts(1) +
                       u"</fontsInfo></response>";
            case 3: return u"<x><response><requestId>r</requestId><fontsInfo>" + body + u"</fontsInfo></response></x>";
            case 4:
                // An empty list stands before the filled one, so the readers must agree on whether
                // the first match counts even when it holds nothing.
                if (clean_) return u"<response><fontsInfo/><fontsInfo>" + body + u"</fontsInfo></response>";
                return u"<response><fontsInfo>" + body + u"</fontsInfo>";  // does not load
            default:
                return u"<response><status>success</status><requestId>{A}</requestId><fontsInfo>" + body +
                       u"</fontsInfo></response>";
        }
    }

private:
    // Returns 0 to n - 1; n must be positive. The engine's output is reduced directly because the
    // standard fixes the sequence of mt19937 but not the results of its distributions, so a seed
    // gives the same corpus with any standard library.
    int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

    // A text value: mostly plain, sometimes one of the hostile forms.
    Text value(const Text& plain) {
        // Draws 0 to 8 return a form here, and 9 to 13 go on to the second draw below. A hand-over
        // form thus turns up with a chance of 5/14 times 3/80, about one value in 75, which leaves
        // most clean messages to the streaming reader.
        if (clean_) {
            switch (pick(14)) {
                case 0: return u"";
                case 1: return u"   ";
                // Inside CDATA a reference is not decoded. The family A&amp;B reads as A&B when
                // plain, but keeps its five-character reference here, so the two forms name
                // different families.
                case 2: return u"<![CDATA[" + plain + u"]]>";
                case 3: return plain + u"<!-- c -->more";
                case 4: return plain + u" &amp; &lt;b&gt; &quot;q&quot; &apos;a&apos; \"r\" 'b' >";
                // Decodes to the same characters as the next case, which holds them raw. The last
                // reference lies above U+FFFF and so becomes two UTF-16 units.
                case 5: return u"&#233;&#x4E2D;" + plain + u"&#x1F600;";
                case 6: return u"\u00e9\u4e2d" + plain + u"\U0001F600";
                case 7: return u"\n  " + plain + u"\t";
                case 8: return u"<!-- c --> " + plain + u" <!-- d -->  ";
                default: break;
            }
            // Rare: text that is white space only once decoded, or holds
            // noncharacters, which the streaming reader hands over.
            switch (pick(80)) {
                case 0: return u"&#32;";
                case 1: return u"<!-- c -->&#x20; <!-- d -->";
                case 2: return plain + u"\uFFFF&#xFFFE;";  // written out and read again, these are U+FFFD
                default: return plain;
            }
        }
        // References to control characters, such as &#1;, are not allowed in XML 1.0, yet they can
        // arrive. Several cases pair one with white space or a comment, because whether a text
        // counts as blank may depend on when it is decoded.
        switch (pick(26)) {
            case 0: return u"";
            case 1: return u"   ";
            case 2: return plain + u"&#1;";
            case 3: return u"&#1;";
            case 4: return u"&#1; ";
            // A carriage return written as a reference is exempt from XML's line-end
            // normalisation, unlike the raw ones in case 13, which that rule turns into line
            // feeds.
            case 5: return plain + u"&#13;x";
            case 6: return u"&#13;";
            case 7: return plain + Text(1, char16_t(0x01)) + u"y";
            case 8: return u"<![CDATA[" + plain + u"]]>";
            case 9: return u"<![CDATA[" + plain + u"]]>&#2; ";
            case 10: return plain + u"<!-- c -->&#3; ";
            case 11: return u"a<!-- c -->&#32;";
            case 12: return plain + u" &amp; &lt;b&gt; \"q\" 'a'";
            case 13: return plain + u"\r\nline\rtwo";
            // A lone high surrogate. The unit is built from its number because a universal
            // character name in a literal may not denote a surrogate.
            case 14: return plain + Text(1, char16_t(0xD800)) + u"z";
            case 15: return u"\u00e9\u4e2d" + plain + u"\U0001F600";
            case 16: return plain + u"<b>bold</b>tail";
            case 17: return u"&#x9;" + plain + u"&#xA;";
            case 18: return u"<e/>";
            case 19: return plain + u"&#xFFFD;";
            case 20: return u"&#0;" + plain;  // a text that reads as empty
            case 21: return plain + u"<!-- c -->more<!-- d --> <b/>&#x20;";
            case 22: return plain + u"\uFFFE" + u"<![CDATA[\uFFFF]]>";  // written out as U+FFFD
            case 23: return u"&#xFFFF;" + plain;
            default: return plain;
        }
    }

    // The plain text goes in without escaping, so callers pass text that is already valid markup,
    // as the ampersand in families_ is.
    Text element(const char16_t* name, const Text& plain) {
        return Text(u"<") + name + u">" + value(plain) + u"</" + name + u">";
    }

    Text tag() {
        // The tags vary in separator, case and trailing space. None equals zh_TW, zh_CN, en_US or
        // de_DE, which the corpus uses as locales, so those never match a tag by plain text
        // comparison.
        static const char16_t* const tags[] = {u"fr", u"fr_FR", u"fr-FR", u"en", u"zh-Hant", u"zh-Hans",
                                               u"zh", u"",      u"de",    u"FR", u"fr "};
        // The bound follows the array, so a tag can be added without touching this line. Doing so
        // still changes what existing seeds generate from the first tag on.
        return tags[pick(sizeof tags / sizeof tags[0])];
    }

    Text localeBlock(int id) {
        Text block = u"<locale>";
        // Shapes 0, 1 and 2 leave out the tag, the full name or the family name; 3 repeats the
        // tag; 4 and 5 nest another block, in hostile mode only. Shapes 6 and 7 are complete, as
        // are 4 and 5 when clean.
        const int shape = pick(8);
        if (shape != 0) block += element(u"ianaTag", tag());
        if (shape != 1) block += element(u"fullName", u"Local Full " + intToText(id));
        if (shape != 2) block += element(u"familyName", u"Local Family " + intToText(id % 4));
        if (shape == 3) block += element(u"ianaTag", tag());                                       // a duplicate tag
        // The recursion has no depth limit. It ends because a block nests another in only 2 of 8
        // draws, so long chains quickly become improbable.
        if (shape == 4 && !clean_) block += u"<i18n><locales>" + localeBlock(id + 1) + u"</locales></i18n>";  // nested
        // A block inside a block that still stands below properties/i18n/locales.
        if (shape == 5 && !clean_) {
            block += u"<properties><i18n><locales>" + localeBlock(id + 2) + u"</locales></i18n></properties>";
        }
        return block + u"</locale>";
    }

    Text i18n(int id) {
        Text out;
        switch (pick(6)) {
            case 0: return out;
            case 1: return u"<locales>" + localeBlock(id) + u"</locales>";  // not below i18n
            case 2: return u"<i18n><locales></locales></i18n>";
            default: {
                out = u"<i18n><locales>";
                // Gives 0 to 3 blocks, and 0 yields the same markup as case 2. Ids count upwards,
                // so blocks differ in both names: from id 3 they are Local Full 3, 4, 5 with Local
                // Family 3, 0, 1.
                const int blocks = pick(4);
                for (int i = 0; i < blocks; ++i) out += localeBlock(id + i);
                return out + u"</locales></i18n>";
            }
        }
    }

    Text properties(int id) {
        // Drawn once and reused, so the family name, full name and URL belong together until
        // value() alters one of them.
        const Text family = families_[pick(static_cast<int>(sizeof families_ / sizeof families_[0]))];
        Text out = u"<properties>";
        if (pick(10) != 0) out += element(u"familyName", family);
        if (pick(10) != 0) out += element(u"fullName", family + u" " + intToText(id));
        // With id % 6 here and id % 9 below, different fonts share styles and sort orders: ids 2
        // and 8 are both Style2 but sort as 2 and 8.
        if (pick(10) != 0) out += element(u"variationName", u"Style" + intToText(id % 6));
        if (pick(10) != 0) out += element(u"sortOrder", intToText(id % 9));
        if (pick(10) != 0) out += element(u"familyURL", u"https://fonts.test/" + family);
        // Drawn independently of the first familyName. Where that one was left out, this is the
        // only family name and not a duplicate.
        if (pick(6) == 0) out += element(u"familyName", family + u" Two");            // duplicate child
        // The offset of 50 keeps the nested names apart from the outer ones. For font 7 the nested
        // blocks start at Local Full 57 and Local Family 1, the outer ones at Local Full 7 and
        // Local Family 3.
        if (pick(8) == 0) out += u"<properties>" + i18n(id + 50) + u"</properties>";  // nested properties
        out += i18n(id);
        // The draw comes before the mode test, so clean generators spend a random number here too,
        // though they never add the text.
        if (pick(12) == 0 && !clean_) out += u"text between";
        return out + u"</properties>";
    }

    Text font(int depth) {
        // Only 40 ids exist and a session holds 30 top-level fonts, so ids recur across its
        // messages and later ones often update or move a font that is already in the model.
        const int id = pick(40);
        // Activated with a capital, unknown and the empty string stand for statuses a reader may
        // not recognise. The two pick(8) calls below must match the length of this array.
        static const char16_t* const statuses[] = {u"activated", u"deactivated", u"downloading", u"downloadFailed",
                                                   u"conflict",  u"Activated",   u"unknown",     u""};
        Text children;
        const int shape = pick(14);
        if (shape != 0) children += element(u"id", u"font-" + intToText(id));
        if (shape != 1) children += element(u"status", statuses[pick(8)]);
        if (pick(5) == 0) children += element(u"conflictingFontName", u"Installed " + intToText(id));
        if (shape != 2) children += properties(id);
        if (shape == 3) children += element(u"status", statuses[pick(8)]);  // applied twice, the later wins
        if (shape == 4) children += element(u"id", u"font-" + intToText(pick(40)));
        if (shape == 5) children += properties(id + 1);
        if (shape == 6 && depth < 2) children += u"<push>" + font(depth + 1) + u"</push>";  // nested fonts
        if (shape == 7 && depth < 2) children += u"<fontsInfo>" + font(depth + 1) + u"</fontsInfo>";
        // Replaces the children built so far, leaving a font with text and no elements. Their
        // random draws are already spent, as they are for the emptied font of shape 9.
        if (shape == 8) children = value(u"only text");
        if (shape == 9) children.clear();
        if (shape == 10 && !clean_) children += u"<other attr=\"1\">" + value(u"x") + u"</other>";
        if (shape == 10 && clean_) children += u"\n    <other>" + value(u"x") + u"</other>\n";
        return u"<font>" + children + u"</font>";
    }

    std::mt19937 random_;
    const bool clean_;
    // The first two names differ only in case. The dump prints both key and name, so it shows
    // whether they ended up in one family and which spelling was kept.
    const Text families_[5] = {u"Marlow Serif", u"marlow serif", u"Halden", u"Caf\u00e9 Sans", u"A&amp;B"};
};

class FontsParserReferenceTest : public ::testing::Test {
protected:
    FontsParserReferenceTest() { container.installLogging(); }

    // The model is kept as text because the session goes on changing it; a reference to it would
    // show only the final state.
    struct Outcome {
        int32_t result = 0;
        Text model;
        Text lines;
    };

    enum Reader { ReferenceReader, DocumentReader, StreamReader };

    // One agent message and the three ways of reading it. The streaming one
    // says whether it read the message itself.
    struct Message {
        std::string what;
        // Each reader takes the model from the caller, so one message can be replayed against
        // three separate models.
        std::function<int32_t(FontModel&)> reference;
        std::function<int32_t(FontModel&)> document;
        std::function<int32_t(FontModel&, bool&)> stream;
    };

    // Runs a session of messages from an empty model, each applied to what
    // the earlier ones left; the outcome after every message.
    std::vector<Outcome> runSession(const std::vector<Message>& session, Reader reader) {
        // One model for the whole run and a fresh one per reader, so a reader builds on its own
        // earlier results and never on another's.
        FontModel model;
        std::vector<Outcome> outcomes;
        for (const Message& message : session) {
            // Clearing first keeps the lines of earlier messages out of this outcome.
            container.clear();
            Outcome outcome;
            // Only the streaming reader can set this, so the counter does not grow during the
            // reference and document runs.
            bool streamed = false;
            outcome.result = reader == ReferenceReader  ? message.reference(model)
                             : reader == DocumentReader ? message.document(model)
                                                        : message.stream(model, streamed);
            if (streamed) ++streamed_;
            outcome.model = dumpModel(model);
            outcome.lines = dumpLines(container.lines());
            outcomes.push_back(std::move(outcome));
        }
        return outcomes;
    }

    void compareSessions(const std::vector<Message>& session) {
        // The reference runs once and serves both comparisons. Each run gives one outcome per
        // message, so the same index means the same message.
        const std::vector<Outcome> expected = runSession(session, ReferenceReader);
        for (const Reader reader : {DocumentReader, StreamReader}) {
            const std::vector<Outcome> outcomes = runSession(session, reader);
            for (size_t i = 0; i < session.size(); ++i) {
                SCOPED_TRACE((reader == DocumentReader ? "document reader: " : "streaming reader: ") + session[i].what);
                EXPECT_EQ(outcomes[i].result, expected[i].result);
                EXPECT_EQ(u8(outcomes[i].model), u8(expected[i].model));
                EXPECT_EQ(u8(outcomes[i].lines), u8(expected[i].lines));
                // Models carry over, so one wrong message would make the ones after it fail as
                // well. The first difference is the one worth reading.
                if (HasFailure()) return;  // one readable failure, not hundreds
            }
        }
        // Counts a message once although three readers read it, which keeps the total in the same
        // unit as streamed_.
        messages_ += session.size();
    }

    static Message push(std::string what, Text text, Text locale) {
        // The lambdas capture by value because text and locale are parameters that end with this
        // call, while the message runs later. The reference takes 0 where the other readers take
        // ParseMode::Push, and 1 for ParseMode::FontsInfo.
        return {std::move(what) + " push " + u8(text),
                [=](FontModel& model) { return referenceParseFontsMessage(text, 0, locale, model); },
                [=](FontModel& model) {
                    return static_cast<int32_t>(parseFontsMessage(text, ParseMode::Push, locale, model));
                },
                [=](FontModel& model, bool& streamed) {
                    return streamMessage(text, ParseMode::Push, locale, model, streamed);
                }};
    }
    static Message list(std::string what, Text text, Text locale) {
        return {std::move(what) + " list " + u8(text),
                [=](FontModel& model) { return referenceParseFontsMessage(text, 1, locale, model); },
                [=](FontModel& model) {
                    return static_cast<int32_t>(parseFontsMessage(text, ParseMode::FontsInfo, locale, model));
                },
                [=](FontModel& model, bool& streamed) {
                    return streamMessage(text, ParseMode::FontsInfo, locale, model, streamed);
                }};
    }
    static Message response(std::string what, Text payload, Text locale) {
        // Named because it is used twice: as the document reader, and as the fallback of the
        // streaming one, which captures a copy.
        const auto document = [=](FontModel& model) {
            // The tree has to outlive the node found in it, so it stays in scope until parsing is
            // done. A payload that does not load still reaches the parser, as an empty node, so
            // that result and its log lines are compared too.
            XMLTree tree;
            return static_cast<int32_t>(
                parseFontsInfoList(tree.load(payload) ? findFontsInfoList(tree) : XMLWalkNode(), locale, model));
        };
        return {std::move(what) + " response " + u8(payload),
                [=](FontModel& model) {
                    return referenceParseFontsMessage(referenceFontsInfoMarkup(payload), 1, locale, model);
                },
                document,
                [=](FontModel& model, bool& streamed) {
                    FontsStream stream(locale);
                    streamed = stream.readResponse(payload);
                    // The model is first handed over in apply(), so a stream that gives up cannot
                    // have changed it, and the document reading starts from the same state.
                    if (!streamed) return document(model);
                    // The list logged as the text holds it must be the markup the document gives.
                    if (stream.listIsItsMarkup()) {
                        // EXPECT and not ASSERT: a fatal assertion returns without a value and
                        // does not compile in a function that returns one.
                        EXPECT_EQ(u8(Text(stream.list())), u8(referenceFontsInfoMarkup(payload)));
                    }
                    return static_cast<int32_t>(stream.apply(model));
                }};
    }
    static int32_t streamMessage(const Text& text, ParseMode mode, const Text& locale, FontModel& model,
                                 bool& streamed) {
        FontsStream stream(locale);
        // Reading comes first and apply() follows only if it succeeded; otherwise the whole
        // message goes to the document reading.
        streamed = stream.readMessage(text, mode);
        return static_cast<int32_t>(streamed ? stream.apply(model) : parseFontsMessage(text, mode, locale, model));
    }

    FakeContainer container;
    // Both counters start at zero for each test, since gtest builds a new fixture object for every
    // TEST_F.
    size_t messages_ = 0;
    size_t streamed_ = 0;
};

TEST_F(FontsParserReferenceTest, AgreesWithTheReferenceOverAGeneratedCorpus) {
    const Text locales[] = {u"fr_FR", u"en_US", u"zh_TW", u"zh_CN", u"fr", u"", u"de_DE"};
    // Seeds past 80 make only the shapes the streaming reader reads itself.
    for (uint32_t seed = 1; seed <= 160; ++seed) {
        MessageGenerator generate(seed, seed > 80);
        // Seeds walk through the seven locales in turn: seed 1 gets en_US, seed 7 fr_FR. Each half
        // of 80 seeds uses every locale at least 11 times.
        const Text& locale = locales[seed % (sizeof locales / sizeof locales[0])];
        std::vector<Message> session;
        // Twelve steps pair each of the three message kinds with each count of 1 to 4 fonts
        // exactly once, since 3 and 4 share no factor.
        for (int step = 0; step < 12; ++step) {
            const std::string what =
                "seed " + std::to_string(seed) + " step " + std::to_string(step) + " locale " + u8(locale);
            // Generated in its own statement, before the wrapper makes its draws, so the order of
            // the draws is fixed.
            const Text body = generate.fonts(1 + step % 4);
            switch (step % 3) {
                case 0: session.push_back(push(what, generate.wrapper(body, u"push"), locale)); break;
                case 1: session.push_back(list(what, generate.wrapper(body, u"fontsInfo"), locale)); break;
                default: session.push_back(response(what, generate.response(body), locale)); break;
            }
        }
        compareSessions(session);
        if (HasFailure()) return;
    }
    // The clean half is read by the streaming reader itself, save the
    // messages of its hostile forms (nested blocks below a font's own fields).
    std::printf("%zu messages, %zu read by the streaming reader\n", messages_, streamed_);
    // Agreement alone would also hold if the streaming reader handed everything over. With 160
    // seeds of 12 steps there are 1920 messages, so at least 640 must be streamed, two thirds of
    // the clean half if no hostile message helps.
    EXPECT_GE(streamed_, messages_ / 3);
}

// Each shape the streaming reader reads itself or hands over, one message
// each: all three readers agree, the shape takes the path it should, and a
// list is logged as the text holds it exactly when that is its markup.
TEST_F(FontsParserReferenceTest, TheStreamingReaderReadsOrHandsOverEachShape) {
    const Text font = u"<font><id>f1</id><status>downloadFailed</status><properties><familyName>Fam</familyName>"
                      u"<fullName>Fam Bold</fullName><variationName>Bold</variationName></properties></font>";
    // The font already has an id, so cases that pass another id element test the text form in a
    // repeated child.
    const auto withFont = [](const Text& inner) {
        return u"<font><id>f2</id><status>activated</status>" + inner + u"</font>";
    };
    // The inner block lies below an unknown element of the outer one, yet has its own properties,
    // i18n and locales above it, so it qualifies as a block too. Both carry the tag fr, which
    // makes the choice between Outer and Inner visible.
    const Text nestedBlocks =
        u"<properties><familyName>Plain</familyName><i18n><locales><locale><ianaTag>fr</ianaTag>"
        u"<familyName>Outer</familyName><x><properties><i18n><locales><locale><ianaTag>fr</ianaTag>"
        u"<familyName>Inner</familyName></locale></locales></i18n></properties></x></locale></locales></i18n>"
        u"</properties>";
    // The response flag picks between the response and the push path; streamed says whether the
    // streaming reader must read the text itself. A missing list still counts as read, whereas
    // malformed text is handed over.
    const struct {
        const char* what;
        bool response;
        Text text;
        bool streamed;
    } cases[] = {
        {"plain push", false, u"<push>" + font + u"</push>", true},
        {"declaration, comments and white space", false,
         u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- a -->\n<push>\n " + font + u"\n</push>\n<!-- b -->",
         true},
        {"references and CDATA in a name", false,
         u"<push>" + withFont(u"<properties><familyName>A &amp; B&#233;<![CDATA[<C>]]>&#x1F600;</familyName>"
                              u"</properties>") +
             u"</push>",
         true},
        {"properties without text", false, u"<push>" + withFont(u"<properties><familyName/></properties>") + u"</push>",
         true},
        {"a font without child nodes", false, u"<push><font> <!-- c --> </font>" + font + u"</push>", true},
        {"a text that is white space once decoded", false, u"<push>" + withFont(u"<id>&#32;</id>") + u"</push>",
         false},
        {"an empty CDATA section", false,
         u"<push>" + withFont(u"<properties><![CDATA[]]></properties>") + u"</push>", false},
        {"a locale block inside another", false, u"<push>" + withFont(nestedBlocks) + u"</push>", false},
        {"an attribute", false, u"<push><font id=\"1\"><id>f</id></font></push>", false},
        {"a processing instruction", false, u"<push><?pi x?>" + font + u"</push>", false},
        {"a DOCTYPE", false, u"<!DOCTYPE push><push>" + font + u"</push>", false},
        {"another encoding", false, u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><push>" + font + u"</push>",
         false},
        {"a lone surrogate", false, u"<push>" + withFont(u"<id>a" + Text(1, char16_t(0xD800)) + u"b</id>") + u"</push>",
         false},
        {"a carriage return in a text", false, u"<push>" + withFont(u"<id>a\rb</id>") + u"</push>", false},
        {"text, then an element", false, u"<push>" + withFont(u"<id>a<b/></id>") + u"</push>", false},
        {"an element, then text", false, u"<push>" + withFont(u"<id><b/>c</id>") + u"</push>", false},
        {"malformed", false, u"<push>" + font, false},
        {"trailing text", false, u"<push>" + font + u"</push>tail", false},
        {"a canonical list", true, u"<response><status>ok</status><fontsInfo>" + font + u"<font><id/></font>"
                                   u"<font><id>a&lt;b&gt;c&amp;d\"'</id><x><![CDATA[>]]></x></font></fontsInfo></response>",
         true},
        {"white space between a list's elements", true, u"<response><fontsInfo>\n" + font + u"\n</fontsInfo></response>",
         true},
        {"an element of a list written with an end tag", true,
         u"<response><fontsInfo>" + font + u"<font><id></id></font></fontsInfo></response>", true},
        {"a raw > in a list", true, u"<response><fontsInfo>" + withFont(u"<id>a>b</id>") + u"</fontsInfo></response>",
         true},
        {"&quot; in a list", true, u"<response><fontsInfo>" + withFont(u"<id>&quot;</id>") + u"</fontsInfo></response>",
         true},
        {"a character reference in a list", true,
         u"<response><fontsInfo>" + withFont(u"<id>&#65;</id>") + u"</fontsInfo></response>", true},
        {"a comment in a list", true, u"<response><fontsInfo><!-- c -->" + font + u"</fontsInfo></response>", true},
        {"no list", true, u"<response><status>ok</status></response>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter runs on across cases, so the difference is taken: one message per session
        // makes it 0 or 1.
        const size_t before = streamed_;
        compareSessions({c.response ? response(c.what, c.text, u"fr_FR") : push(c.what, c.text, u"fr_FR")});
        EXPECT_EQ(streamed_ - before, c.streamed ? 1u : 0u);
        if (c.response && c.streamed) {
            // A second stream reads the text again, because the one inside the message is gone
            // once its lambda returns.
            FontsStream stream(u"fr_FR");
            ASSERT_TRUE(stream.readResponse(c.text));
            // Stricter than the check inside response(), which covers only a stream that claims
            // its list is the markup. Here a stream that denies it must also be right, so the two
            // texts have to differ.
            EXPECT_EQ(stream.listIsItsMarkup(), Text(stream.list()) == referenceFontsInfoMarkup(c.text));
        }
    }
}

// The hostile shapes that must stay linear: deep nesting, huge texts, many
// duplicate ids.
TEST_F(FontsParserReferenceTest, AgreesOnDeepAndHugeMessages) {
    Text deep = u"<push><font><id>d</id><status>activated</status><properties><familyName>Deep</familyName>";
    // Each round opens two elements, so the inner push sits some 6000 levels down. A reader that
    // walked back to the root for every element would take about 18 million steps instead of 6000.
    for (int i = 0; i < 3000; ++i) deep += u"<font><x>";
    deep += u"<push><font><id>inner</id></font></push>";
    for (int i = 0; i < 3000; ++i) deep += u"</x></font>";
    deep += u"</properties></font></push>";

    // The second name uses a character that is one unit in UTF-16 but two bytes in UTF-8, so
    // 100000 units become 200000 bytes and a length mixed up between the encodings would show.
    const Text huge = u"<push><font><id>h</id><status>downloading</status><properties><familyName>" +
                      Text(200000, u'n') + u"</familyName><fullName>" + Text(100000, u'\u00e9') +
                      u"</fullName></properties></font></push>";

    Text duplicates = u"<push>";
    for (int i = 0; i < 500; ++i) {
        // Even rounds are conflicts and odd ones downloads, while the family cycles from F0 to F6,
        // so one id keeps changing both status and family. The last round, 499, is a download in
        // F2.
        duplicates += u"<font><id>same</id><status>" + Text(i % 2 ? u"downloading" : u"conflict") +
                      u"</status><properties><familyName>F" + intToText(i % 7) + u"</familyName></properties></font>";
    }
    duplicates += u"</push>";

    std::vector<Message> session;
    for (const Text& text : {deep, huge, duplicates}) {
        session.push_back(push("hostile", text, u"en_US"));
        // The whole push goes inside the list, so its fonts lie one level deeper than a list's
        // usual children. It is applied to the model the push just before it left, since all six
        // messages form one session.
        session.push_back(response("hostile", u"<response><fontsInfo>" + text + u"</fontsInfo></response>", u"en_US"));
    }
    compareSessions(session);
}

}  // namespace
