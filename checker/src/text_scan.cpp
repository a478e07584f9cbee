// SPDX-License-Identifier: MIT
// Well-formedness and surrogate scans over UTF-16 texts; see text_scan.h.
#include "text_scan.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace fpcheck {
namespace {

// ASCII classes: plain character data, name start, name.
enum : unsigned char { kPlain = 1, kNameStart = 2, kName = 4 };

// The bits let content() and the name scans test an ASCII unit with one table look-up. A letter
// carries all three, so 'a' is 1 | 2 | 4 = 7, while '-' is 1 | 4 = 5: it may continue a name but
// not start one.
constexpr std::array<unsigned char, 128> makeAsciiClasses() {
    std::array<unsigned char, 128> t{};
    for (int c = 0x20; c < 128; ++c) t[c] = kPlain;
    t['\t'] = t['\n'] = t['\r'] = kPlain;
    // These three lose kPlain so that content() stops at them: '<' opens markup, '&' a reference,
    // and ']' may begin "]]>". Control characters other than tab, LF and CR also stay 0, which is
    // how content() rejects them.
    t['<'] = t['&'] = t[']'] = 0;
    for (int c = 'a'; c <= 'z'; ++c) t[c] |= kNameStart | kName;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kNameStart | kName;
    t['_'] |= kNameStart | kName;
    t[':'] |= kNameStart | kName;
    for (int c = '0'; c <= '9'; ++c) t[c] |= kName;
    t['-'] |= kName;
    t['.'] |= kName;
    return t;
}
constexpr std::array<unsigned char, 128> kAscii = makeAsciiClasses();

// Surrogates count as characters here: pairs stand for the astral planes,
// and lone ones are reported by their own rule.
bool isXmlChar(char16_t c) {
    if (c >= 0x20) return c < 0xFFFE;
    return c == 0x9 || c == 0xA || c == 0xD;
}

bool isSpace(char16_t c) {
    return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD;
}

bool isNameStart(char16_t c) {
    if (c < 0x80) return kAscii[c] & kNameStart;
    // The range up to 0xDFFF takes in the surrogates, so a name with characters beyond U+FFFF is
    // accepted unit by unit.
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xDFFF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}

bool isNameChar(char16_t c) {
    if (c < 0x80) return kAscii[c] & kName;
    return isNameStart(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A cursor parser over borrowed text. i_ only moves past units already known to exist, so i_ <= n_
// holds throughout. The parsing methods return false once a fault is recorded, and their callers
// pass that false straight up to run().
class Parser {
public:
    explicit Parser(std::u16string_view text) : s_(text.data()), n_(text.size()) {}

    XmlVerdict run() {
        if (at(0xFEFF)) ++i_;
        // Taken after the byte order mark, so that pi() still accepts an XML declaration that
        // follows one.
        start_ = i_;
        (void)document();
        if (!why_) return {};
        return XmlVerdict{false, at_, why_};
    }

private:
    // Only the first fault is kept, with the cursor as its offset. A caller that wants the offset
    // elsewhere must move i_ before calling. Returning false lets callers write return fail(...).
    bool fail(const char* why) {
        if (!why_) {
            why_ = why;
            at_ = i_;
        }
        return false;
    }
    bool at(char16_t c) const { return i_ < n_ && s_[i_] == c; }
    bool looking(std::u16string_view literal) const {
        // The subtraction is unsigned and relies on i_ <= n_. The size is doubled because memcmp
        // counts bytes and each unit has two.
        return n_ - i_ >= literal.size() && std::memcmp(s_ + i_, literal.data(), literal.size() * 2) == 0;
    }
    bool skipSpace() {
        const size_t from = i_;
        while (i_ < n_ && isSpace(s_[i_])) ++i_;
        return i_ != from;
    }
    // Yields an offset and a length into the text rather than a copy. On failure neither the
    // cursor nor the outputs are touched, so the caller's fault points at the offending character.
    bool name(size_t& from, size_t& length) {
        if (i_ >= n_ || !isNameStart(s_[i_])) return false;
        from = i_++;
        while (i_ < n_ && isNameChar(s_[i_])) ++i_;
        length = i_ - from;
        return true;
    }
    bool same(std::pair<size_t, size_t> a, std::pair<size_t, size_t> b) const {
        return a.second == b.second && std::memcmp(s_ + a.first, s_ + b.first, a.second * 2) == 0;
    }

    bool document() {
        // Local to the prolog loop and set before the declaration is read. The member doctype_ is
        // separate: it tells reference() that undeclared entity names must be accepted.
        bool doctype = false;
        for (;;) {
            skipSpace();
            if (i_ >= n_) return fail("no root element");
            if (looking(u"<!--")) {
                if (!comment()) return false;
            } else if (looking(u"<?")) {
                if (!pi()) return false;
            } else if (looking(u"<!DOCTYPE")) {
                if (doctype) return fail("a second DOCTYPE");
                doctype = true;
                if (!doctypeDecl()) return false;
            } else if (at(u'<')) {
                // Tested after the longer literals, since they begin with '<' too. The cursor
                // stays on the '<', where element() expects it.
                break;
            } else {
                return fail("text before the root element");
            }
        }
        if (!element()) return false;
        for (;;) {
            skipSpace();
            if (i_ >= n_) return true;
            if (looking(u"<!--")) {
                if (!comment()) return false;
            } else if (looking(u"<?")) {
                if (!pi()) return false;
            } else {
                return fail(at(u'<') ? "a second root element" : "text after the root element");
            }
        }
    }

    // One element with everything inside it, without recursion so that deep
    // nesting costs no stack.
    bool element() {
        // stack_ holds the names of the open elements, innermost last. For <a><b/></a>, a is
        // pushed, content() stops at <b/>, b is not pushed because it closes itself, and the next
        // content() call meets </a>, pops a and leaves the stack empty, which ends the root.
        stack_.clear();
        for (;;) {
            // At '<' of a start tag.
            ++i_;
            std::pair<size_t, size_t> tag;
            if (!name(tag.first, tag.second)) return fail("a tag without a name");
            // Clearing keeps the vector's capacity, so later tags can reuse the memory.
            attributes_.clear();
            bool closed = false;
            for (;;) {
                // Remembered because white space is optional before '>' and "/>" but required
                // before an attribute: a="1"b="2" fails at b.
                const bool spaced = skipSpace();
                if (i_ >= n_) return fail("an unterminated start tag");
                if (s_[i_] == u'>') {
                    ++i_;
                    break;
                }
                if (s_[i_] == u'/') {
                    if (i_ + 1 >= n_ || s_[i_ + 1] != u'>') return fail("'/' inside a tag");
                    i_ += 2;
                    closed = true;
                    break;
                }
                if (!spaced) return fail("attributes not separated by white space");
                std::pair<size_t, size_t> attribute;
                if (!name(attribute.first, attribute.second)) return fail("a character that cannot start a name");
                for (const auto& seen : attributes_) {
                    if (same(seen, attribute)) {
                        // Moves the cursor back so that the reported offset is the start of the
                        // repeated name, not its end.
                        i_ = attribute.first;
                        return fail("an attribute given twice");
                    }
                }
                attributes_.push_back(attribute);
                skipSpace();
                if (!at(u'=')) return fail("an attribute without '='");
                ++i_;
                skipSpace();
                if (!attributeValue()) return false;
            }
            if (!closed) stack_.push_back(tag);
            // Reached with an empty stack only when the root itself was self-closing, as in <a/>;
            // there is then no content to read.
            if (stack_.empty()) return true;
            if (!content()) return false;
            // content() returns true in two cases: the root was just closed, or another start tag
            // lies at the cursor. The stack tells them apart.
            if (stack_.empty()) return true;
            // content() stopped at the next start tag.
        }
    }

    // Character data and markup up to the next start tag, closing tags as they come.
    bool content() {
        for (;;) {
            // Runs over character data until a '<' or the end of the text. References are consumed
            // here as well, so the markup tests below only ever see '<'.
            while (i_ < n_) {
                const char16_t c = s_[i_];
                if (c < 0x80) {
                    if (kAscii[c] & kPlain) {
                        ++i_;
                        continue;
                    }
                    if (c == u'<') break;
                    if (c == u'&') {
                        if (!reference()) return false;
                        continue;
                    }
                    if (c == u']') {
                        // A ']' is legal unless it begins "]]>". Stepping one unit at a time
                        // matters: in "]]]>" the first ']' passes and the second one is caught.
                        if (looking(u"]]>")) return fail("']]>' in character data");
                        ++i_;
                        continue;
                    }
                    return fail("a control character");
                }
                if (c >= 0xFFFE) return fail("a non-character U+FFFE or U+FFFF");
                ++i_;
            }
            if (i_ >= n_) return fail("an element that is never closed");
            if (i_ + 1 < n_ && s_[i_ + 1] == u'/') {
                const size_t closing = i_;
                i_ += 2;
                // Compared with the open element's name directly: no need to classify its characters again.
                const auto [from, length] = stack_.back();
                // The length test comes first so that memcmp stays inside the text. The last test
                // catches a longer name with the same beginning: for <a></ab> the 'a' matches, but
                // 'b' would continue the name.
                if (n_ - i_ < length || std::memcmp(s_ + i_, s_ + from, length * 2) != 0 ||
                    (i_ + length < n_ && isNameChar(s_[i_ + length]))) {
                    // Puts the reported offset on the '<' of the closing tag.
                    i_ = closing;
                    return fail("a closing tag that does not match the open element");
                }
                i_ += length;
                skipSpace();
                if (!at(u'>')) return fail("an unterminated closing tag");
                ++i_;
                stack_.pop_back();
                if (stack_.empty()) return true;
            } else if (looking(u"<!--")) {
                if (!comment()) return false;
            } else if (looking(u"<![CDATA[")) {
                if (!cdata()) return false;
            } else if (looking(u"<?")) {
                if (!pi()) return false;
            } else if (looking(u"<!")) {
                // Must follow the comment and CDATA tests, which share the "<!" prefix.
                return fail("a declaration inside an element");
            } else {
                return true;
            }
        }
    }

    // The value ends at the same kind of quote that opened it; the other kind is ordinary text
    // inside.
    bool attributeValue() {
        if (i_ >= n_ || (s_[i_] != u'"' && s_[i_] != u'\'')) return fail("an attribute value without quotes");
        const char16_t quote = s_[i_++];
        while (i_ < n_) {
            const char16_t c = s_[i_];
            if (c == quote) {
                ++i_;
                return true;
            }
            if (c == u'<') return fail("'<' in an attribute value");
            if (c == u'&') {
                if (!reference()) return false;
                continue;
            }
            if (!isXmlChar(c)) return fail("a character not allowed in XML");
            ++i_;
        }
        return fail("an unterminated attribute value");
    }

    // Entered with the cursor on '&'. Handles decimal and hexadecimal character references and
    // named entities, and leaves the cursor after the ';' on success. Only a lower-case 'x'
    // selects hexadecimal, so &#X41; fails at the 'X'.
    bool reference() {
        ++i_;
        if (at(u'#')) {
            ++i_;
            const bool hex = at(u'x');
            if (hex) ++i_;
            uint32_t value = 0;
            size_t digits = 0;
            for (; i_ < n_ && s_[i_] != u';'; ++i_, ++digits) {
                const char16_t c = s_[i_];
                uint32_t d;
                if (c >= u'0' && c <= u'9') {
                    d = c - u'0';
                } else if (hex && c >= u'a' && c <= u'f') {
                    d = c - u'a' + 10;
                } else if (hex && c >= u'A' && c <= u'F') {
                    d = c - u'A' + 10;
                } else {
                    return fail("a malformed character reference");
                }
                value = value * (hex ? 16 : 10) + d;
                // Checked after each digit, which also prevents overflow: value is at most
                // 0x10FFFF before the next step, and sixteen times that plus 15 fits in 32 bits.
                // For &#x41; value goes 4, then 4 * 16 + 1 = 65.
                if (value > 0x10FFFF) return fail("a character reference beyond U+10FFFF");
            }
            // The loop can also end at the end of the text, hence the test for ';'. The digit
            // count rejects &#; and &#x;, which would otherwise read as 0.
            if (!at(u';') || digits == 0) return fail("a malformed character reference");
            ++i_;
            // Unlike raw units, a reference may not name a surrogate: &#xD800; is refused. The
            // upper limit was already enforced in the digit loop.
            const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                                 (value >= 0xE000 && value <= 0xFFFD) || value >= 0x10000;
            return allowed ? true : fail("a character reference to a character not allowed in XML");
        }
        size_t from, length;
        if (!name(from, length) || !at(u';')) return fail("an '&' that starts no reference (write &amp;)");
        ++i_;
        const std::u16string_view entity(s_ + from, length);
        if (entity == u"lt" || entity == u"gt" || entity == u"amp" || entity == u"apos" || entity == u"quot") {
            return true;
        }
        // With a DOCTYPE the name may have been declared there, and declarations are not read, so
        // it is accepted.
        return doctype_ ? true : fail("a reference to an undeclared entity");
    }

    // Scans to the terminator, checking the characters on the way.
    bool until(std::u16string_view terminator, const char* unterminated) {
        while (i_ < n_) {
            // Comparing the first unit alone avoids a full literal comparison at most positions.
            if (s_[i_] == terminator[0] && looking(terminator)) {
                i_ += terminator.size();
                return true;
            }
            if (!isXmlChar(s_[i_])) return fail("a character not allowed in XML");
            ++i_;
        }
        return fail(unterminated);
    }

    bool comment() {
        // Skips the whole "<!--" so that its dashes cannot count towards the end: "<!-->" is an
        // unterminated comment.
        i_ += 4;
        while (i_ < n_) {
            // Two dashes are allowed only as part of "-->", so a comment ending in "--->" fails at
            // the first of its three dashes.
            if (s_[i_] == u'-' && looking(u"--")) {
                if (looking(u"-->")) {
                    i_ += 3;
                    return true;
                }
                return fail("'--' inside a comment");
            }
            if (!isXmlChar(s_[i_])) return fail("a character not allowed in XML");
            ++i_;
        }
        return fail("an unterminated comment");
    }

    bool cdata() {
        i_ += 9;
        return until(u"]]>", "an unterminated CDATA section");
    }

    bool pi() {
        const size_t open = i_;
        i_ += 2;
        size_t from, length;
        if (!name(from, length)) return fail("a processing instruction without a target");
        // Setting bit 0x20 folds ASCII upper case to lower, so "XML" in any case mix is covered.
        // The length test keeps targets such as xml-stylesheet legal anywhere.
        if (length == 3 && (s_[from] | 0x20) == u'x' && (s_[from + 1] | 0x20) == u'm' &&
            (s_[from + 2] | 0x20) == u'l' && open != start_) {
            i_ = open;
            return fail("an XML declaration that is not at the very start");
        }
        if (looking(u"?>")) {
            i_ += 2;
            return true;
        }
        if (!skipSpace()) return fail("a processing instruction target followed by no white space");
        return until(u"?>", "an unterminated processing instruction");
    }

    // The declaration is skipped, quotes and the internal subset respected;
    // its entities are then taken on trust.
    bool doctypeDecl() {
        i_ += 9;
        if (!skipSpace()) return fail("a DOCTYPE without a name");
        size_t from, length;
        if (!name(from, length)) return fail("a DOCTYPE without a name");
        doctype_ = true;
        // In <!DOCTYPE a [<!ENTITY b "x>">]> the '[' raises the count to 1, the quoted '>' is
        // jumped over, the entity's own '>' is passed because the count is 1, ']' brings it back
        // to 0, and the last '>' ends the declaration.
        int brackets = 0;
        while (i_ < n_) {
            const char16_t c = s_[i_];
            if (c == u'"' || c == u'\'') {
                const size_t close = std::u16string_view(s_, n_).find(c, i_ + 1);
                if (close == std::u16string_view::npos) return fail("an unterminated quoted text in the DOCTYPE");
                i_ = close + 1;
                continue;
            }
            if (c == u'[') ++brackets;
            if (c == u']') --brackets;
            if (c == u'>' && brackets <= 0) {
                ++i_;
                return true;
            }
            if (!isXmlChar(c)) return fail("a character not allowed in XML");
            ++i_;
        }
        return fail("an unterminated DOCTYPE");
    }

    // Borrowed, not owned: the text must outlive the parser. The offsets in stack_ and attributes_
    // are relative to this pointer.
    const char16_t* s_;
    size_t n_;
    size_t i_ = 0;
    size_t start_ = 0;
    bool doctype_ = false;
    // Null means no fault so far, and run() decides the verdict by it. It points to static text,
    // so the verdict can outlive the parser.
    const char* why_ = nullptr;
    size_t at_ = 0;
    std::vector<std::pair<size_t, size_t>> stack_;
    std::vector<std::pair<size_t, size_t>> attributes_;
};

// The branches give one to four bytes: a lead byte holding the top bits, then six bits per
// following byte. U+20AC takes three: 0xE0 | 2 = E2, 0x80 | 2 = 82, 0x80 | 0x2C = AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

size_t findLoneSurrogate(std::u16string_view text) {
    const char16_t* s = text.data();
    const size_t n = text.size();
    // Almost every text has no surrogate at all: rule that out four units at a
    // time, and walk pairs only from the first block that holds one.
    constexpr uint64_t kMask = 0xF800F800F800F800u, kSurrogates = 0xD800D800D800D800u;
    constexpr uint64_t kOnes = 0x0001000100010001u, kHigh = 0x8000800080008000u;
    size_t from = 0;
    for (; from + 4 <= n; from += 4) {
        uint64_t block;
        // Copied rather than read through a cast pointer, because the text need not be aligned for
        // a 64-bit load.
        std::memcpy(&block, s + from, sizeof block);
        const uint64_t lanes = (block & kMask) ^ kSurrogates;  // a lane is 0 where a surrogate is
        // Non-zero exactly when some lane is 0. A surrogate 0xD83D gives lane 0, and 0 - 1 sets
        // the high bit; 'A' gives lane 0xD800, whose own high bit makes ~lanes clear it. A borrow
        // can mark a lane above a zero one, so this tells that a surrogate is present, not where.
        if ((lanes - kOnes) & ~lanes & kHigh) break;
    }
    // Also covers the last units that fill no block. No earlier block held a surrogate, so the
    // walk cannot start in the middle of a pair.
    for (size_t i = from; i < n; ++i) {
        const char16_t c = s[i];
        if ((c & 0xF800u) != 0xD800u) continue;
        // Only a high surrogate directly followed by a low one is a pair, such as D83D DE00. A low
        // one first, or a high one at the end or before anything else, is returned as lone.
        if (c <= 0xDBFF && i + 1 < n && (s[i + 1] & 0xFC00u) == 0xDC00u) {
            ++i;
            continue;
        }
        return i;
    }
    return std::u16string_view::npos;
}

// The text must be non-null and zero-terminated. length is set on both ways out, whether or not a
// lone surrogate is found.
size_t findLoneSurrogate(const char16_t* text, size_t& length) {
    size_t i = 0;
    for (;; ++i) {
        const char16_t c = text[i];
        if (c == 0) break;
        if ((c & 0xF800u) == 0xD800u) {
            // Rare: finish the length, then judge the pairs.
            length = i + textLength(text + i);
            // Scanning from i is enough because nothing before it is a surrogate. The result is
            // relative to i, so i is added back, except to npos.
            const size_t at = findLoneSurrogate(std::u16string_view(text + i, length - i));
            return at == std::u16string_view::npos ? at : i + at;
        }
    }
    length = i;
    return std::u16string_view::npos;
}

XmlVerdict checkXml(std::u16string_view text) {
    return Parser(text).run();
}

// limit counts UTF-16 units, not output bytes: 200 units can become 600 bytes. "..." marks a text
// longer than the limit.
std::string toUtf8(std::u16string_view text, size_t limit) {
    std::string out;
    const size_t n = text.size() < limit ? text.size() : limit;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        // The look-ahead is bounded by the whole text, not by n, so a pair straddling the limit is
        // written whole instead of turning into U+FFFD.
        if ((c & 0xFC00u) == 0xD800u && i + 1 < text.size() && (text[i + 1] & 0xFC00u) == 0xDC00u) {
            // For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives U+1F600.
            appendUtf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if ((c & 0xF800u) == 0xD800u) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, c);
        }
    }
    if (n < text.size()) out += "...";
    return out;
}

std::string toUtf8(const char16_t* text, size_t limit) {
    if (!text) return "(null)";
    return toUtf8(std::u16string_view(text, textLength(text)), limit);
}

}  // namespace fpcheck
