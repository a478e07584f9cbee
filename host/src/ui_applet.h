// SPDX-License-Identifier: MIT
// The user interface applet "FontsPanel_UI": keeps what INIT,
// SWITCH_SCREEN, UPDATE_SYNCED_SCREEN, SIGNOUT and the preferences-tab
// messages say, and draws the current screen as text, the way a user would
// see the panel.
#pragma once

#include <cstdint>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "party.h"

namespace host {

class UiApplet {
public:
    struct FontItem {
        std::string name;
        bool syncing = false;
    };
    struct Row {
        std::string family;
        std::string url;
        std::string state;
        bool syncedOneFont = false;
        std::vector<FontItem> shortList;
        std::vector<FontItem> longList;
        std::string others;
        bool othersSyncing = false;
    };

    [[nodiscard]] std::string receive(const Envelope& message, const Context& ctx);

    [[nodiscard]] std::string render(const std::string& trayIcon) const;
    [[nodiscard]] std::string renderPreferences() const;

    [[nodiscard]] const std::string& screen() const { return screen_; }
    [[nodiscard]] const std::vector<Row>& rows() const { return rows_; }
    [[nodiscard]] const Row* row(const std::string& family) const;
    [[nodiscard]] const std::string& syncingLine() const { return syncingLine_; }
    [[nodiscard]] bool initReceived() const { return !texts_.empty(); }
    [[nodiscard]] bool signedOut() const { return signedOut_; }
    [[nodiscard]] const std::map<std::string, std::string>& preferences() const { return prefs_; }
    // A text of INIT by its path below the root, e.g. "screens/welcome/infoText".
    [[nodiscard]] std::string initText(const std::string& path) const;

    // Screen or rows changed since the last render; cleared by the caller after drawing.
    bool screenDirty = false;
    bool prefsDirty = false;
    // Screen and row updates received, and those among them sent by the library's worker thread.
    std::uint64_t updates = 0;
    std::uint64_t workerUpdates = 0;
    // When the last of them arrived, on the container's event count (see Parties::events).
    std::uint64_t lastWorkerUpdateAt = 0;

private:
    void applyRows(const pugi::xml_node& data);

    std::map<std::string, std::string> texts_;
    std::string screen_;
    std::vector<Row> rows_;
    std::string syncingLine_;
    bool signedOut_ = false;
    std::map<std::string, std::string> prefs_;
};

// The fonts of a row's HTML list: each <span> with its text and whether its class marks it syncing.
[[nodiscard]] std::vector<UiApplet::FontItem> parseFontSpans(const std::string& html);

}  // namespace host
