// SPDX-License-Identifier: MIT
// The preference store; see preference_file.h.
#include "preference_file.h"

#include <system_error>

#include "files.h"
#include "utf.h"
#include "xml_util.h"

namespace host {

// Keeps values in a map ordered by domain and key, and mirrors them in a small XML file. load()
// replaces the map with the file's content, lookups read the map alone, and changes go to the map
// first and then, when they are to persist, to the file through save(), which rewrites it whole.
// receive() turns a request envelope into one of these calls and its result into reply text.
// Errors travel in the error text passed to a call, so its false result comes with a reason.
PrefsStore::PrefsStore(std::filesystem::path file, std::filesystem::path localConfig)
    : file_(std::move(file)), localConfig_(std::move(localConfig)) {}

// The map is emptied first and again on an error found midway, so a false result does not leave
// half a file's values behind.
bool PrefsStore::load(std::string& error) {
    values_.clear();
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return true;
    std::string content;
    if (!readWholeFile(file_, content, error)) return false;
    const auto fail = [&](int line, const std::string& what) {
        error = file_.string() + ":" + std::to_string(line) + ": " + what;
        values_.clear();
        return false;
    };
    std::size_t bad = 0;
    // Checked before parsing, so that the message can point to the line of the bad byte.
    if (!isValidUtf8(content, &bad))
        return fail(xml::lineOfOffset(content, static_cast<std::ptrdiff_t>(bad)), "not UTF-8 text");
    pugi::xml_document doc;
    xml::ParseError parseError;
    if (!xml::parse(content, doc, &parseError)) return fail(parseError.line, parseError.description);
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "prefs")
        return fail(xml::lineOfOffset(content, root.offset_debug()), "expected a <prefs> root element");
    for (const pugi::xml_node& pref : root.children()) {
        if (pref.type() != pugi::node_element) continue;
        const int line = xml::lineOfOffset(content, pref.offset_debug());
        if (std::string_view(pref.name()) != "pref") return fail(line, "unexpected <" + std::string(pref.name()) + ">");
        const std::string domain = pref.attribute("appID").value();
        const std::string key = pref.attribute("key").value();
        if (domain.empty() || key.empty()) return fail(line, "<pref> needs appID and key attributes");
        // Assignment through operator[] lets the later of two entries with the same appID and key
        // win. global is true only for the exact text "true".
        values_[{domain, key}] = Entry{pref.text().get(), std::string_view(pref.attribute("global").value()) == "true"};
    }
    return true;
}

bool PrefsStore::moveAside(std::filesystem::path& movedTo, std::string& error) {
    std::filesystem::path target = file_;
    target += ".corrupt";
    std::error_code ec;
    // Looks for a free name, as rename may replace an existing file: with prefs.xml.corrupt taken,
    // the next tries are prefs.xml.corrupt.1 and prefs.xml.corrupt.2.
    for (int n = 1; std::filesystem::exists(target, ec); ++n) {
        target = file_;
        target += ".corrupt." + std::to_string(n);
    }
    std::filesystem::rename(file_, target, ec);
    if (ec) {
        error = file_.string() + ": cannot move aside to " + target.string() + ": " + ec.message();
        return false;
    }
    movedTo = target;
    values_.clear();
    return true;
}

std::optional<std::string> PrefsStore::value(const std::string& domain, const std::string& key) const {
    const auto found = values_.find({domain, key});
    if (found == values_.end()) return std::nullopt;
    return found->second.value;
}

bool PrefsStore::set(const std::string& domain, const std::string& key, const std::string& value, bool global,
                     bool persist, std::string& error) {
    // The map changes before the file, so a failed save leaves the new value readable in memory;
    // receive() relies on this for its "kept in memory" remark.
    values_[{domain, key}] = Entry{value, global};
    return !persist || save(error);
}

bool PrefsStore::erase(const std::string& domain, const std::string& key, std::string& error) {
    // Erasing an absent key succeeds without touching the file.
    if (values_.erase({domain, key}) == 0) return true;
    return save(error);
}

bool PrefsStore::save(std::string& error) const {
    pugi::xml_document doc;
    doc.append_child(pugi::node_comment).set_value(" Preferences of fontspanel-host's store Q7Prefs_CoreExt. ");
    pugi::xml_node root = doc.append_child("prefs");
    for (const auto& [name, entry] : values_) {
        pugi::xml_node pref = root.append_child("pref");
        pref.append_attribute("appID").set_value(name.first.c_str());
        pref.append_attribute("key").set_value(name.second.c_str());
        if (entry.global) pref.append_attribute("global").set_value("true");
        pref.text().set(entry.value.c_str());
    }
    struct Writer final : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } writer;
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    std::error_code ec;
    // ec is not read: the write's own result decides what the caller hears.
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
    return writeFileAtomically(file_, writer.out, error);
}

std::string PrefsStore::receive(const Envelope& request, const Context& ctx) {
    pugi::xml_document doc;
    const bool parsed = xml::parse(request.payload, doc);
    const pugi::xml_node root = doc.document_element();
    const std::string domain = parsed ? root.child_value("appID") : "";

    // Answered ahead of the appID and key check because this request needs neither.
    if (request.message == "GetLocalConfigXmlPath") {
        pugi::xml_document reply;
        xml::addText(reply, "output", localConfig_.string());
        return xml::serialize(reply);
    }
    if (!parsed || domain.empty() || std::string_view(root.child_value("key")).empty()) {
        ctx.note("Q7Prefs_CoreExt", request.message + " without appID and key; not served");
        return {};
    }
    const std::string key = root.child_value("key");
    if (request.message == "GetValue") {
        // An absent value yields the request's default, or empty text without one; a stored empty
        // value is returned as it is.
        const auto stored = value(domain, key);
        return stored ? *stored : std::string(root.child_value("default"));
    }
    if (request.message == "SetValue") {
        // A missing persist element reads as empty text, so this call then writes no file.
        const bool persist = std::string_view(root.child_value("persist")) == "true";
        const bool global = std::string_view(root.child_value("global")) == "true";
        std::string error;
        if (!set(domain, key, root.child_value("value"), global, persist, error)) {
            ctx.note("Q7Prefs_CoreExt", "could not store " + key + ": " + error + " (kept in memory)");
            return "false";
        }
        ctx.note("Q7Prefs_CoreExt",
                 key + " = " + root.child_value("value") + (persist ? " (saved)" : " (not persisted)"));
        return "true";
    }
    ctx.note("Q7Prefs_CoreExt", "no such request: " + request.message);
    return {};
}

}  // namespace host
