// SPDX-License-Identifier: MIT
// The localization extension "LocManager_CoreExt": "GetLocaleForApplet"
// answers the locale (a setting, else the environment's), "LocalizeData"
// answers a key from the dictionary of that locale under the panel's folder,
// falling back to the key's default text (after "=").
//
// Dictionary files are UTF-8 text, one per locale (<folder>/<locale>.dict),
// one "KEY=TEXT" per line; "#" starts a comment line; in TEXT, "\n" is a line
// break and "\\" a backslash. They are all read and checked before the panel
// starts, so a broken one is reported with its file and line.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "party.h"

namespace host {

class Dictionary {
public:
    [[nodiscard]] bool load(const std::filesystem::path& file, std::string& error);
    // Null when the dictionary has no text for the key.
    [[nodiscard]] const std::string* find(std::string_view key) const;
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    std::string name_;
    std::map<std::string, std::string, std::less<>> texts_;
};

class Localization {
public:
    Localization(std::filesystem::path dictionaryFolder, std::string locale);

    // Reads every *.dict of the folder; false with "file:line: what" for the first broken one.
    [[nodiscard]] bool load(std::string& error);
    void setLocale(std::string locale) { locale_ = std::move(locale); }
    [[nodiscard]] const std::string& locale() const { return locale_; }
    // File name of the dictionary used for the locale, empty when none fits.
    [[nodiscard]] std::string dictionaryName() const;

    [[nodiscard]] std::string receive(const Envelope& request, const Context& ctx);
    // The text for a key text "KEY=default", as LocalizeData answers it.
    [[nodiscard]] std::string localize(std::string_view keyText) const;

private:
    [[nodiscard]] const Dictionary* dictionaryFor(const std::string& locale) const;

    std::filesystem::path folder_;
    std::string locale_;
    std::map<std::string, Dictionary> dictionaries_;  // by locale name (file stem)
};

// The locale the environment asks for (LC_ALL, LC_MESSAGES, LANG), as "de_DE";
// "en_US" when none is set or it is "C"/"POSIX".
[[nodiscard]] std::string localeFromEnvironment();

}  // namespace host
