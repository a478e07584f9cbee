// SPDX-License-Identifier: MIT
// The localization extension; see localization_extension.h.
#include "localization_extension.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "files.h"
#include "utf.h"
#include "xml_util.h"

namespace host {
namespace {

// Folder named in a request: the panel writes its installation folder with
// "\resource\Dictionary" appended, in the panel's native separator.
std::filesystem::path requestedFolder(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return std::filesystem::path(path).lexically_normal();
}

bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

bool Dictionary::load(const std::filesystem::path& file, std::string& error) {
    name_ = file.filename().string();
    texts_.clear();
    std::string content;
    if (!readWholeFile(file, content, error)) return false;
    std::map<std::string, int, std::less<>> firstLine;
    std::size_t start = 0;
    for (int line = 1; start <= content.size(); ++line) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string_view text(content.data() + start, end - start);
        start = end + 1;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        const auto fail = [&](const std::string& what) {
            error = file.string() + ":" + std::to_string(line) + ": " + what;
            texts_.clear();
            return false;
        };
        if (!isValidUtf8(text)) return fail("not UTF-8 text");
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos || text[first] == '#') {
            if (end == content.size()) break;
            continue;
        }
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) return fail("expected KEY=TEXT");
        const std::string key(text.substr(0, equals));
        if (key.rfind("$$$/", 0) != 0 || key.find_first_of(" \t") != std::string::npos)
            return fail("a key starts with \"$$$/\" and has no spaces: " + key);
        std::string value;
        const std::string_view raw = text.substr(equals + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\') {
                value += raw[i];
                continue;
            }
            if (i + 1 < raw.size() && raw[i + 1] == 'n')
                value += '\n';
            else if (i + 1 < raw.size() && raw[i + 1] == '\\')
                value += '\\';
            else
                return fail("unknown escape in text (use \\n or \\\\)");
            ++i;
        }
        if (const auto seen = firstLine.find(key); seen != firstLine.end())
            return fail("duplicate key " + key + " (first on line " + std::to_string(seen->second) + ")");
        firstLine.emplace(key, line);
        texts_.emplace(key, std::move(value));
        if (end == content.size()) break;
    }
    return true;
}

const std::string* Dictionary::find(std::string_view key) const {
    const auto found = texts_.find(key);
    return found == texts_.end() ? nullptr : &found->second;
}

Localization::Localization(std::filesystem::path dictionaryFolder, std::string locale)
    : folder_(std::move(dictionaryFolder)), locale_(std::move(locale)) {}

bool Localization::load(std::string& error) {
    dictionaries_.clear();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder_, ec)) {
        error = folder_.string() + ": no dictionary folder";
        return false;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
        if (entry.path().extension() == ".dict") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        Dictionary dictionary;
        if (!dictionary.load(file, error)) return false;
        dictionaries_.emplace(file.stem().string(), std::move(dictionary));
    }
    return true;
}

const Dictionary* Localization::dictionaryFor(const std::string& locale) const {
    if (const auto exact = dictionaries_.find(locale); exact != dictionaries_.end()) return &exact->second;
    // Same language, another region: de_AT reads de_DE rather than English.
    const std::string language = locale.substr(0, locale.find('_'));
    for (const auto& [name, dictionary] : dictionaries_)
        if (name == language || name.rfind(language + "_", 0) == 0) return &dictionary;
    if (const auto english = dictionaries_.find("en_US"); english != dictionaries_.end()) return &english->second;
    return nullptr;
}

std::string Localization::dictionaryName() const {
    const Dictionary* d = dictionaryFor(locale_);
    return d ? d->name() : std::string();
}

std::string Localization::localize(std::string_view keyText) const {
    const std::size_t equals = keyText.find('=');
    const std::string_view key = keyText.substr(0, equals);
    const std::string_view fallback =
        equals == std::string_view::npos ? std::string_view() : keyText.substr(equals + 1);
    if (const Dictionary* d = dictionaryFor(locale_))
        if (const std::string* text = d->find(key)) return *text;
    return std::string(fallback);
}

std::string Localization::receive(const Envelope& request, const Context& ctx) {
    if (request.message == "GetLocaleForApplet") return locale_;
    if (request.message != "LocalizeData") {
        ctx.note("LocManager_CoreExt", "no such request: " + request.message);
        return {};
    }
    pugi::xml_document doc;
    if (!xml::parse(request.payload, doc)) return "<undefined/>";
    const pugi::xml_node root = doc.document_element();
    const std::string keyText = xml::text(root, "//localizeData/data");
    const std::string path = root.child_value("path");
    std::string text;
    if (!path.empty() && !sameFolder(requestedFolder(path), folder_)) {
        // Another applet's folder: no dictionary of ours applies, only the default text.
        const std::size_t equals = keyText.find('=');
        if (equals != std::string::npos) text = keyText.substr(equals + 1);
    } else {
        text = localize(keyText);
    }
    if (text.empty()) return "<undefined/>";
    pugi::xml_document reply;
    xml::addText(reply.append_child("localizedData"), "data", text);
    return xml::serialize(reply);
}

std::string localeFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string locale(value);
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale.empty() || locale == "C" || locale == "POSIX") return "en_US";
        return locale;
    }
    return "en_US";
}

}  // namespace host
