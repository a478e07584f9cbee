// SPDX-License-Identifier: MIT
// Activating a face of the agent's font folder the way a Linux desktop does:
// its file is copied into a user font folder that belongs to the agent
// (atomically: a temporary name, then a rename), fontconfig's cache for that
// folder is refreshed, and fontconfig, asked afresh, must list the face.
// Deactivating removes the copy again. Files of the folder that the agent did
// not name ("fontspanel-*") are never touched.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "font_folder.h"

namespace host {

class FontActivator {
public:
    // $XDG_DATA_HOME/fonts/fontspanel (~/.local/share/fonts/fontspanel without it).
    [[nodiscard]] static std::filesystem::path defaultTarget();

    explicit FontActivator(std::filesystem::path target) : target_(std::move(target)) {}
    // The session's fonts leave the desktop with it.
    ~FontActivator() { removeAll(); }
    FontActivator(const FontActivator&) = delete;
    FontActivator& operator=(const FontActivator&) = delete;

    // Removes every copy this activator made, and the folder when that leaves it empty.
    void removeAll();

    [[nodiscard]] const std::filesystem::path& target() const { return target_; }

    // Removes the copies and temporary files a run that did not end left
    // behind (its fonts stay activated for the desktop otherwise, unknown to
    // the agent), and refreshes the cache. One line per file removed or kept.
    void reconcile(std::vector<std::string>& lines);

    struct Outcome {
        std::string status;  // activated, conflict or downloadFailed
        std::string conflictingFontName;
        std::string line;  // what happened, for the trace
    };
    [[nodiscard]] Outcome activate(const FolderFace& face);
    // Removes the face's copy (the file stays while another face of its collection is active).
    // False with a line when the copy cannot be removed.
    [[nodiscard]] bool deactivate(const FolderFace& face, std::string& line);

    // The copy's name in the target folder.
    [[nodiscard]] std::filesystem::path copyOf(const FolderFace& face) const;

private:
    void refreshCache();

    std::filesystem::path target_;
    // Copies in the folder and the ids of the active faces each serves.
    std::map<std::filesystem::path, std::set<std::string>> copies_;
};

}  // namespace host
