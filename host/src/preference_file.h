// SPDX-License-Identifier: MIT
// The preference store "Q7Prefs_CoreExt": "GetValue" and "SetValue" over a
// file that survives restarts, and "GetLocalConfigXmlPath", which names the
// container's local configuration file (with its link redirections).
//
// The file is replaced atomically on every persistent write. A file that does
// not parse is never overwritten: load() reports it with its line, and the
// container refuses to start unless asked to move it aside.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "party.h"

namespace host {

class PrefsStore {
public:
    PrefsStore(std::filesystem::path file, std::filesystem::path localConfig);

    // A missing file is an empty store. False with "file:line: what" when the file is corrupt.
    [[nodiscard]] bool load(std::string& error);
    // Renames a corrupt file to <file>.corrupt (or .corrupt.N when taken) and starts empty.
    [[nodiscard]] bool moveAside(std::filesystem::path& movedTo, std::string& error);

    [[nodiscard]] std::string receive(const Envelope& request, const Context& ctx);

    [[nodiscard]] std::optional<std::string> value(const std::string& domain, const std::string& key) const;
    [[nodiscard]] bool set(const std::string& domain, const std::string& key, const std::string& value, bool global,
                           bool persist, std::string& error);
    [[nodiscard]] bool erase(const std::string& domain, const std::string& key, std::string& error);

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }
    // Every stored value as domain, key -> value (for the transcript).
    [[nodiscard]] const auto& values() const { return values_; }

private:
    struct Entry {
        std::string value;
        bool global = false;
    };
    [[nodiscard]] bool save(std::string& error) const;

    std::filesystem::path file_;
    std::filesystem::path localConfig_;
    std::map<std::pair<std::string, std::string>, Entry> values_;
};

}  // namespace host
