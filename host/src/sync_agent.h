// SPDX-License-Identifier: MIT
// The simulated sync agent "VESK", reached through the command centre. It
// owns a font library (a data file: families, their fonts, each font's
// status and the outcome its next download will have), answers the panel's
// three requests with the responses of the protocol, and pushes
// "velx.fonts.FontsInfoPush" as the scenario makes downloads start, progress,
// fail, conflict and be retried.
#pragma once

#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "party.h"

namespace host {

class SyncAgent {
public:
    enum class PrefsAnswer { Success, Failure, None };

    // Reads the font library; false with "file:line: what" when it is malformed.
    [[nodiscard]] bool load(const std::filesystem::path& file, std::string& error);

    // A request the panel sent to "VESK"; the answers are for the command centre to relay.
    void receive(const Envelope& request, std::vector<Envelope>& answers, const Context& ctx);

    // Scenario actions; each appends the pushes it causes. False with a reason
    // for a family or font the library does not hold.
    [[nodiscard]] bool addFamily(const std::string& family, std::vector<Envelope>& pushes, std::string& error);
    // Finishes the first `count` downloading fonts (all when 0) with their scripted outcome, one push each.
    [[nodiscard]] bool progress(std::size_t count, std::vector<Envelope>& pushes, std::string& error);
    [[nodiscard]] bool setStatus(const std::string& fontId, const std::string& status, const std::string& conflictWith,
                                 std::vector<Envelope>& pushes, std::string& error);
    [[nodiscard]] bool removeFamily(const std::string& family, std::vector<Envelope>& pushes, std::string& error);

    void setPrefsAnswer(PrefsAnswer answer) { prefsAnswer_ = answer; }
    [[nodiscard]] PrefsAnswer prefsAnswer() const { return prefsAnswer_; }
    [[nodiscard]] const std::string& syncStatus() const { return syncStatus_; }

    // What a font of the library is doing now, for a view of the agent.
    struct FontState {
        std::string id;
        std::string family;
        std::string variation;
        std::string status;
    };
    [[nodiscard]] std::vector<FontState> fontStates() const;

private:
    struct LocalizedNames {
        std::string tag;
        std::string fullName;
        std::string familyName;
    };
    struct Font {
        std::string id;
        std::string family;
        std::string familyURL;
        std::string fullName;
        std::string variation;
        std::string sortOrder;
        std::string status;
        std::string conflictingFontName;
        std::string outcome;       // of the first download: "ok", "fail" or "conflict:NAME"
        std::string retryOutcome;  // of a retried download
        bool retried = false;
        std::vector<LocalizedNames> locales;
    };

    void appendFont(pugi::xml_node parent, const Font& font) const;
    [[nodiscard]] Envelope push(const std::vector<const Font*>& fonts) const;
    [[nodiscard]] Envelope response(const std::string& message, const std::string& status,
                                    const std::string& requestId) const;
    [[nodiscard]] Font* findFont(const std::string& id);
    [[nodiscard]] bool hasFamily(const std::string& family) const;

    std::vector<Font> fonts_;  // library order
    std::map<std::string, std::vector<LocalizedNames>> familyLocales_;
    std::string syncStatus_ = "ON";
    PrefsAnswer prefsAnswer_ = PrefsAnswer::Success;
};

// True for the five statuses the protocol knows.
[[nodiscard]] bool isFontStatus(const std::string& status);

}  // namespace host
