// SPDX-License-Identifier: MIT
// Trace and transcript; see trace.h.
#include "trace.h"

#include <fstream>
#include <iostream>

#include "files.h"
#include "xml_util.h"

namespace host {
namespace {

constexpr std::size_t kSummaryLength = 160;

std::string indent(int depth) {
    return std::string(static_cast<std::size_t>(depth) * 2, ' ');
}

std::string libraryName(const Envelope& m) {
    return m.sourceID.empty() ? "FontsPanel_BL" : m.sourceID;
}

std::string addressee(const Envelope& m) {
    if (m.targetType == "Core") return "Core";
    if (m.targetType == "CmdCtr") return m.targetID.empty() ? "CmdCtr" : "CmdCtr/" + m.targetID;
    if (m.targetID.empty()) return "(" + m.targetType + " with no id)";
    return m.targetID;
}

std::string fontList(const pugi::xml_node& parent) {
    std::string out;
    int count = 0;
    for (const pugi::xml_node& font : parent.children("font")) {
        ++count;
        if (out.size() > 110) continue;
        if (!out.empty()) out += ", ";
        out += font.child_value("id");
        out += ':';
        out += font.child_value("status");
    }
    if (out.size() > 110) out += ", ...";
    return std::to_string(count) + (count == 1 ? " font" : " fonts") + (out.empty() ? "" : ": " + out);
}

}  // namespace

std::string summarizeMessage(std::string_view message, std::string_view payload) {
    pugi::xml_document doc;
    if (!xml::parse(payload, doc)) return xml::summarize(payload, kSummaryLength);
    const pugi::xml_node root = doc.document_element();
    if (message == "velx.fonts.FontsInfoPush") return fontList(root);
    if (message == "velx.fonts.FontsInfoResponse") {
        return "status=" + std::string(root.child_value("status")) + " requestId=" + root.child_value("requestId") +
               " " + fontList(root.child("fontsInfo"));
    }
    if (message == "UPDATE_SYNCED_SCREEN") {
        std::string out;
        for (const pugi::xml_node& family : root.children("fontFamily")) {
            if (!out.empty()) out += "; ";
            out += xml::decodeEntities(family.child_value("fontFamilyName"));
            out += " [";
            out += family.child_value("state");
            out += ']';
        }
        const std::string syncing = root.child_value("syncingFonts");
        if (!syncing.empty()) out += " | " + syncing;
        return xml::shorten(out, kSummaryLength);
    }
    if (message == "INIT") {
        const auto texts = root.select_nodes(".//*[not(*)]").size();
        return "tabDisplayName=" + std::string(root.child_value("tabDisplayName")) + " (" + std::to_string(texts) +
               " texts and pictures)";
    }
    if (message == "RegisterProperties") {
        const auto count = root.select_nodes("propertyID").size();
        return std::to_string(count) + " properties for " + root.attribute("targetID").value() + "/" +
               root.attribute("targetMessage").value();
    }
    if (message == "VELX.CmdCntr.registerMsg") {
        std::string out = std::to_string(root.select_nodes("msgType").size()) + " message types";
        return out;
    }
    if (message == "ShowAlertWithList") {
        return "heading=\"" + std::string(root.child_value("heading")) + "\" " +
               std::to_string(root.child("messages").select_nodes("message").size()) + " items";
    }
    return xml::summarize(payload, kSummaryLength);
}

Trace::Trace(std::ostream& out, bool verbose) : out_(out), verbose_(verbose) {}

void Trace::setWindow(std::size_t bytes) {
    windowBytes_ = bytes;
    trim();
}

std::size_t Trace::bytesOf(const Entry& e) {
    const Envelope& m = e.message;
    return sizeof(Entry) + m.targetType.size() + m.targetID.size() + m.targetVersion.size() +
           m.targetInstanceID.size() + m.sourceID.size() + m.sourceVersion.size() + m.sourceInstanceID.size() +
           m.message.size() + m.payload.size() + e.reply.size() + e.via.size() + e.text.size();
}

size_t Trace::record(const Entry& e) {
    entries_.push_back(e);
    keptBytes_ += bytesOf(entries_.back());
    const size_t index = firstIndex_ + entries_.size() - 1;
    trim();
    return index;
}

void Trace::trim() {
    if (windowBytes_ == 0) return;
    // The newest entry stays, however large.
    while (keptBytes_ > windowBytes_ && entries_.size() > 1) {
        const Entry& oldest = entries_.front();
        if (oldest.kind == Entry::Kind::Sent || oldest.kind == Entry::Kind::Delivered) ++droppedMessages_;
        keptBytes_ -= bytesOf(oldest);
        entries_.pop_front();
        ++firstIndex_;
    }
}

bool Trace::isQuiet(const Envelope& message) const {
    // Every "Init" asks for dozens of texts; one counting line says enough unless asked for more.
    return !verbose_ && message.message == "LocalizeData";
}

void Trace::flushQuiet() {
    if (quietCount_ == 0) return;
    out_ << indent(quietDepth_) << "     (" << quietCount_ << " x " << quietName_ << " answered)\n";
    quietCount_ = 0;
}

size_t Trace::sent(const Envelope& m, const std::string& reply, bool fromWorker, int depth) {
    Entry e;
    e.kind = Entry::Kind::Sent;
    e.message = m;
    e.message.payload = xml::maskSecrets(m.payload);
    e.reply = reply;
    e.fromWorker = fromWorker;
    e.seq = ++seq_;
    const size_t index = record(e);
    if (observer_) {
        TraceEvent t;
        t.kind = TraceEvent::Kind::Sent;
        t.seq = e.seq;
        t.from = libraryName(m);
        t.to = addressee(m);
        t.targetID = m.targetID;
        t.name = m.message;
        t.summary = summarizeMessage(m.message, e.message.payload);
        t.payload = e.message.payload;
        t.reply = reply;
        t.fromWorker = fromWorker;
        t.depth = depth;
        t.message = &m;
        observer_(t);
    }
    if (isQuiet(m)) {
        if (quietCount_ > 0 && (quietName_ != m.message || quietDepth_ != depth)) flushQuiet();
        quietName_ = m.message;
        quietDepth_ = depth;
        ++quietCount_;
        return index;
    }
    flushQuiet();
    out_ << indent(depth) << '#' << e.seq << ' ' << (fromWorker ? "[worker] " : "") << libraryName(m) << " -> "
         << addressee(m) << "  " << m.message;
    const std::string summary = summarizeMessage(m.message, m.payload);
    if (!summary.empty()) out_ << "  " << summary;
    if (!reply.empty()) out_ << "  => " << xml::summarize(reply, 100);
    out_ << '\n';
    return index;
}

size_t Trace::delivered(const Envelope& m, const std::string& via) {
    flushQuiet();
    Entry e;
    e.kind = Entry::Kind::Delivered;
    e.message = m;
    e.message.payload = xml::maskSecrets(m.payload);
    e.via = via;
    e.seq = ++seq_;
    const size_t index = record(e);
    delivering_.index = index;
    delivering_.seq = e.seq;
    delivering_.name = m.message;
    if (observer_) {
        TraceEvent t;
        t.kind = TraceEvent::Kind::Delivered;
        t.seq = e.seq;
        t.from = (m.sourceID.empty() ? "?" : m.sourceID) + (via.empty() ? "" : " via " + via);
        t.to = m.targetID.empty() ? "FontsPanel_BL" : m.targetID;
        t.targetID = m.targetID;
        t.name = m.message;
        t.summary = summarizeMessage(m.message, e.message.payload);
        t.payload = e.message.payload;
        t.message = &m;
        observer_(t);
    }
    out_ << "  #" << e.seq << ' ' << (m.sourceID.empty() ? "?" : m.sourceID) << (via.empty() ? "" : " via " + via)
         << " -> " << (m.targetID.empty() ? "FontsPanel_BL" : m.targetID) << "  " << m.message;
    const std::string summary = summarizeMessage(m.message, m.payload);
    if (!summary.empty()) out_ << "  " << summary;
    out_ << '\n';
    return index;
}

void Trace::deliveryReply(size_t index, const std::string& reply) {
    int seq = 0;
    std::string name;
    if (index >= firstIndex_ && index - firstIndex_ < entries_.size()) {
        Entry& e = entries_[index - firstIndex_];
        keptBytes_ = keptBytes_ - e.reply.size() + reply.size();
        e.reply = reply;
        seq = e.seq;
        name = e.message.message;
        trim();
    } else if (index == delivering_.index) {
        seq = delivering_.seq;
        name = delivering_.name;
    } else {
        return;
    }
    if (observer_) {
        TraceEvent t;
        t.kind = TraceEvent::Kind::Reply;
        t.seq = seq;
        t.name = name;
        t.reply = reply;
        observer_(t);
    }
    // Acknowledgements say nothing; anything else is worth a line.
    if (reply.empty() || reply == "Success") return;
    flushQuiet();
    out_ << "     <= #" << seq << " replied " << xml::summarize(reply, 120) << '\n';
}

void Trace::note(std::string_view party, std::string_view text, int depth) {
    flushQuiet();
    Entry e;
    e.kind = Entry::Kind::Note;
    e.via = std::string(party);
    e.text = std::string(text);
    record(e);
    if (observer_) {
        TraceEvent t;
        t.kind = TraceEvent::Kind::Note;
        t.from = e.via;
        t.text = e.text;
        t.depth = depth;
        observer_(t);
    }
    out_ << indent(depth) << "   ~ " << party << ": " << text << '\n';
}

void Trace::step(std::string_view file, int line, std::string_view text) {
    flushQuiet();
    Entry e;
    e.kind = Entry::Kind::Step;
    e.text = std::string(file) + ":" + std::to_string(line) + "  " + std::string(text);
    record(e);
    if (observer_) {
        TraceEvent t;
        t.kind = TraceEvent::Kind::Step;
        t.text = e.text;
        observer_(t);
    }
    out_ << '\n' << e.text << '\n';
}

void Trace::print(std::string_view text) {
    flushQuiet();
    out_ << text;
    if (!text.empty() && text.back() != '\n') out_ << '\n';
    out_.flush();
}

void Trace::printError(std::string_view text) {
    flushQuiet();
    out_.flush();
    Entry e;
    e.kind = Entry::Kind::Note;
    e.via = "error";
    e.text = std::string(text);
    record(e);
    if (observer_) {
        TraceEvent t;
        t.kind = TraceEvent::Kind::Note;
        t.from = e.via;
        t.text = e.text;
        observer_(t);
    }
    std::cerr << text << '\n';
}

bool Trace::writeTranscript(const std::filesystem::path& file, const std::function<void(pugi::xml_node)>& addFinalState,
                            std::string& error) const {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("transcript");
    if (firstIndex_ > 0) root.append_attribute("dropped").set_value(droppedMessages_);
    for (const Entry& e : entries_) {
        switch (e.kind) {
            case Entry::Kind::Step: root.append_child("step").append_attribute("at").set_value(e.text.c_str()); break;
            case Entry::Kind::Note: {
                pugi::xml_node n = root.append_child("note");
                n.append_attribute("party").set_value(e.via.c_str());
                n.text().set(e.text.c_str());
                break;
            }
            case Entry::Kind::Sent:
            case Entry::Kind::Delivered: {
                pugi::xml_node n = root.append_child("message");
                n.append_attribute("seq").set_value(e.seq);
                n.append_attribute("direction").set_value(e.kind == Entry::Kind::Sent ? "from-library" : "to-library");
                n.append_attribute("thread").set_value(e.fromWorker ? "worker" : "main");
                if (!e.via.empty()) n.append_attribute("via").set_value(e.via.c_str());
                n.append_attribute("targetType").set_value(e.message.targetType.c_str());
                n.append_attribute("targetID").set_value(e.message.targetID.c_str());
                n.append_attribute("targetInstanceID").set_value(e.message.targetInstanceID.c_str());
                n.append_attribute("sourceID").set_value(e.message.sourceID.c_str());
                n.append_attribute("sourceVersion").set_value(e.message.sourceVersion.c_str());
                n.append_attribute("name").set_value(e.message.message.c_str());
                n.append_attribute("async").set_value(e.message.async ? "1" : "0");
                xml::addText(n, "payload", e.message.payload);
                xml::addText(n, "reply", e.reply);
                break;
            }
        }
    }
    addFinalState(root.append_child("final"));
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Writer final : pugi::xml_writer {
        std::string* out;
        void write(const void* data, size_t size) override { out->append(static_cast<const char*>(data), size); }
    } writer;
    writer.out = &text;
    doc.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration);
    return writeFileAtomically(file, text, error);
}

}  // namespace host
