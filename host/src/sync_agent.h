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
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "font_activation.h"
#include "font_folder.h"
#include "party.h"

namespace host {

class SyncAgent {
public:
    enum class PrefsAnswer { Success, Failure, None };

    // Reads the font library; false with "file:line: what" when it is malformed.
    [[nodiscard]] bool load(const std::filesystem::path& file, std::string& error);
    // Makes the faces of the font files under `folder` the library, activated
    // for real into `target` (reconciled first: what a run that did not end
    // left there is removed). Each problem of the folder becomes a line of
    // `lines`; false only when the folder cannot be read at all.
    [[nodiscard]] bool loadFolder(const std::filesystem::path& folder, const std::filesystem::path& target,
                                  std::vector<std::string>& lines, std::string& error);
    // The face behind a font id of a folder library, null for any other id.
    [[nodiscard]] const FolderFace* face(const std::string& fontId) const;
    // For each family of a folder library, the font whose face shows it best (the upright regular one).
    [[nodiscard]] std::map<std::string, std::string> familyFaces() const;

    // A request the panel sent to "VESK"; the answers are for the command centre to relay.
    void receive(const Envelope& request, std::vector<Envelope>& answers, const Context& ctx);

    // Scenario actions; each appends the pushes it causes. False with a reason
    // for a family or font the library does not hold.
    [[nodiscard]] bool addFamily(const std::string& family, std::vector<Envelope>& pushes, std::string& error);
    // Finishes the first `count` downloading fonts (all when 0) with their scripted outcome, one push each.
    // With a folder library the outcome is the real one: the face is activated
    // (activated, conflict or downloadFailed), with a remark each.
    [[nodiscard]] bool progress(std::size_t count, std::vector<Envelope>& pushes, std::string& error,
                                const Context& ctx);
    [[nodiscard]] bool setStatus(const std::string& fontId, const std::string& status, const std::string& conflictWith,
                                 std::vector<Envelope>& pushes, std::string& error);
    // With a folder library the family's activated faces are removed from the desktop.
    [[nodiscard]] bool removeFamily(const std::string& family, std::vector<Envelope>& pushes, std::string& error,
                                    const Context& ctx);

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
        int face = -1;  // index in faces_ for a folder library
    };

    void appendFont(pugi::xml_node parent, const Font& font) const;
    [[nodiscard]] Envelope push(const std::vector<const Font*>& fonts) const;
    [[nodiscard]] Envelope response(const std::string& message, const std::string& status,
                                    const std::string& requestId) const;
    [[nodiscard]] Font* findFont(const std::string& id);
    [[nodiscard]] bool hasFamily(const std::string& family) const;

    // A folder library: the face's real activation, or its removal.
    void activate(Font& font, const Context& ctx);
    void deactivate(Font& font, const Context& ctx);
    [[nodiscard]] std::vector<const Font*> syncTurned(const std::string& status, const Context& ctx);

    std::vector<Font> fonts_;  // library order
    std::vector<FolderFace> faces_;
    std::unique_ptr<FontActivator> activator_;
    std::vector<std::string> pausedBySyncOff_;  // font ids turned off with sync, activated again with it
    std::map<std::string, std::vector<LocalizedNames>> familyLocales_;
    std::string syncStatus_ = "ON";
    PrefsAnswer prefsAnswer_ = PrefsAnswer::Success;
};

// True for the five statuses the protocol knows.
[[nodiscard]] bool isFontStatus(const std::string& status);

}  // namespace host
