// SPDX-License-Identifier: MIT
// The user interface applet; see ui_applet.h.
#include "ui_applet.h"

#include "xml_util.h"

namespace host {
namespace {

// Keeps the state of one panel and draws it as text. Messages enter through receive, which parses
// the payload and updates the stored texts, screen name, font rows or preferences; render and
// renderPreferences later read that state without changing it. INIT supplies the texts every
// screen is drawn with, so until it arrives render shows only a placeholder. The dirty flags set
// here tell the caller to draw again, and clearing them is left to the caller.
constexpr const char* kName = "FontsPanel_UI";
constexpr const char* kSyncingClass = "fontFamilyItemSyncing";

// Recurses through the elements and stores only leaves, keyed by their path below the starting
// node. With an empty prefix, a root holding screens, welcome and infoText gives the key
// "screens/welcome/infoText". Text beside child elements is dropped, an empty leaf is stored as an
// empty string, and of two leaves with the same path the later one wins.
void flatten(const pugi::xml_node& node, const std::string& prefix, std::map<std::string, std::string>& out) {
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string path = prefix.empty() ? child.name() : prefix + "/" + child.name();
        if (child.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; })) {
            flatten(child, path, out);
        } else {
            out[path] = child.text().get();
        }
    }
}

// Lines of a text as the page shows them: "<br>" and line breaks both break.
std::vector<std::string> displayLines(std::string text) {
    // Turning each tag into a newline first leaves one separator to split on, so "a<br>b" and a
    // text with a real line break give the same two lines.
    for (std::size_t at; (at = text.find("<br>")) != std::string::npos;) text.replace(at, 4, "\n");
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // The rest after the last break is added even when empty, so an empty text still yields one
    // blank line.
    lines.push_back(text.substr(start));
    return lines;
}

// The star marks a font that is still syncing; render prints the legend for it below the rows.
std::string joinItems(const std::vector<UiApplet::FontItem>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item.name;
        if (item.syncing) out += '*';
    }
    return out;
}

std::string padded(const std::string& text, std::size_t width) {
    // Column widths count characters, not bytes.
    std::size_t characters = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. "Café" has five
    // bytes but four characters, so at width 10 it gets six spaces. A text that fills the width
    // still gets one space, which keeps columns apart.
    for (unsigned char c : text) characters += (c & 0xC0u) != 0x80u;
    return characters >= width ? text + " " : text + std::string(width - characters, ' ');
}

}  // namespace

// A plain string scan rather than an HTML parser: it pairs each opening tag with the next closing
// tag, so spans are taken as not nested. A tag that is never closed ends the scan, and the items
// found before it are kept.
std::vector<UiApplet::FontItem> parseFontSpans(const std::string& html) {
    std::vector<UiApplet::FontItem> items;
    std::size_t at = 0;
    while ((at = html.find("<span", at)) != std::string::npos) {
        const std::size_t close = html.find('>', at);
        if (close == std::string::npos) break;
        const std::string opening = html.substr(at, close - at);
        const std::size_t end = html.find("</span>", close);
        if (end == std::string::npos) break;
        std::string name = xml::decodeEntities(html.substr(close + 1, end - close - 1));
        while (!name.empty() && (name.back() == ' ' || name.back() == ',')) name.pop_back();
        // A lone ", " span only separates the short list from the rest.
        if (!name.empty()) items.push_back({name, opening.find(kSyncingClass) != std::string::npos});
        // Seven is the length of "</span>", so the search resumes just after it.
        at = end + 7;
    }
    return items;
}

// The pointer refers to an element of rows_, so it must not be kept across a later receive, which
// may erase, add or replace rows.
const UiApplet::Row* UiApplet::row(const std::string& family) const {
    for (const Row& r : rows_)
        if (r.family == family) return &r;
    return nullptr;
}

// An unknown path reads as empty, so a text missing from INIT leaves a gap in the drawing instead
// of stopping it.
std::string UiApplet::initText(const std::string& path) const {
    const auto found = texts_.find(path);
    return found == texts_.end() ? std::string() : found->second;
}

// Merges an update into the rows instead of replacing them: families the message does not mention
// keep their row. A known family is overwritten whole in its old position, and a new one goes to
// the end.
void UiApplet::applyRows(const pugi::xml_node& data) {
    for (const pugi::xml_node& family : data.children("fontFamily")) {
        Row r;
        // pugixml has already decoded the XML level once; this decodes a second level inside the
        // text. A name written as "A &amp;amp; B" in the payload arrives here as "A &amp; B" and
        // is stored as "A & B". The decoded name is the key for finding the row.
        r.family = xml::decodeEntities(family.child_value("fontFamilyName"));
        r.url = family.child_value("fontFamilyURL");
        r.state = family.child_value("state");
        r.syncedOneFont = std::string_view(family.child_value("syncedOneFont")) == "true";
        r.shortList = parseFontSpans(family.child_value("fontChildrenShortList"));
        r.longList = parseFontSpans(family.child_value("fontChildrenLongList"));
        const auto others = parseFontSpans(family.child_value("fontChildrenOthers"));
        if (!others.empty()) {
            r.others = others.front().name;
            r.othersSyncing = others.front().syncing;
        }
        auto existing = rows_.begin();
        while (existing != rows_.end() && existing->family != r.family) ++existing;
        // An emptied family comes as "deactivated": its row goes away.
        if (r.state == "deactivated") {
            // A deactivated family without a row is simply ignored.
            if (existing != rows_.end()) rows_.erase(existing);
        } else if (existing != rows_.end()) {
            *existing = std::move(r);
        } else {
            rows_.push_back(std::move(r));
        }
    }
    // Overwritten by every update, so a payload without this element clears the line.
    syncingLine_ = data.child_value("syncingFonts");
}

// Accepted messages answer "Success"; an unknown name or an unusable payload gets a note and an
// empty reply, and leaves the state as it was.
std::string UiApplet::receive(const Envelope& message, const Context& ctx) {
    const std::string& name = message.message;
    pugi::xml_document doc;
    const bool parsed = xml::parse(message.payload, doc);
    const pugi::xml_node root = doc.document_element();
    const bool update = name == "SWITCH_SCREEN" || name == "UPDATE_SYNCED_SCREEN";
    // Only these three messages depend on their payload. The others go on without valid XML, so
    // SIGNOUT works with an empty one.
    if ((update || name == "INIT") && !parsed) {
        ctx.note(kName, name + " payload is not XML; ignored");
        return {};
    }
    if (name == "INIT") {
        // Cleared first, because flatten only adds or overwrites and texts of an earlier INIT
        // would otherwise remain.
        texts_.clear();
        flatten(root, "", texts_);
        signedOut_ = false;
        screenDirty = true;
    } else if (name == "SWITCH_SCREEN") {
        // Only a remark: the screen name is still stored, so the screen can be drawn once INIT
        // arrives.
        if (texts_.empty()) ctx.note(kName, "SWITCH_SCREEN before INIT: the page has nothing to draw");
        screen_ = root.child_value("screen");
        signedOut_ = false;
        screenDirty = true;
    } else if (name == "UPDATE_SYNCED_SCREEN") {
        applyRows(root);
        screenDirty = true;
    } else if (name == "SIGNOUT") {
        // The texts and the screen name survive a sign-out; signedOut_ hides the screen until INIT
        // or SWITCH_SCREEN resets it.
        rows_.clear();
        syncingLine_.clear();
        prefs_.clear();
        signedOut_ = true;
        screenDirty = true;
    } else if (name == "CreatePrefView" || name == "ShowingPreferences") {
        // CreatePrefView starts from an empty set, while ShowingPreferences lays its values over
        // those already held.
        if (name == "CreatePrefView") prefs_.clear();
        if (parsed) flatten(root, "", prefs_);
        prefsDirty = true;
    } else if (name == "ShowView") {
        // The panel's visibility, forwarded to us as the related applet.
        const std::string visible = parsed ? root.child_value("isvisible") : "";
        ctx.note(kName, visible == "1" ? "page shown with focus" : "page lost focus");
    } else {
        ctx.note(kName, "does not know " + name);
        return {};
    }
    // Reached only by accepted messages, so an update whose payload was not XML is not counted.
    if (update) {
        ++updates;
        if (ctx.fromWorker) ++workerUpdates;
    }
    return "Success";
}

std::string UiApplet::render(const std::string& trayIcon) const {
    const std::string title = initText("tabDisplayName").empty() ? "Fonts" : initText("tabDisplayName");
    std::string out = "  +-- " + title + " " + std::string(46, '-') + " " +
                      (signedOut_        ? "signed out"
                       : screen_.empty() ? "(no screen)"
                                         : screen_) +
                      "\n";
    const auto line = [&out](const std::string& text) { out += "  | " + text + "\n"; };
    const auto paragraph = [&](const std::string& text) {
        for (const std::string& l : displayLines(text)) line(l);
    };
    // The two promotional screens share one layout and differ only in the path segment: "welcome"
    // reads "screens/welcome/headerText" and so on.
    const auto hero = [&](const std::string& screen) {
        line("[" + initText("screens/" + screen + "/headerText") + "]");
        for (const char* point : {"point1", "point2", "point3"})
            line("  - " + initText("screens/" + screen + "/bulletPoints/" + point));
        paragraph(initText("screens/" + screen + "/infoText"));
        line("[ " + initText("screens/" + screen + "/syncButtonText") + " ]");
        line(initText("screens/" + screen + "/footerText") + " " + initText("screens/" + screen + "/footerLink"));
    };
    // The order of these tests matters: missing texts outrank the signed-out state, and both
    // outrank screen_, which may still hold an earlier screen.
    if (texts_.empty()) {
        line("(nothing drawn yet: no INIT received)");
    } else if (signedOut_) {
        line("(signed out)");
    } else if (screen_ == "WelcomeScreen") {
        hero("welcome");
    } else if (screen_ == "StartSyncScreen") {
        hero("startSync");
    } else if (screen_ == "WaitingScreen") {
        line("(spinner) ...");
    } else if (screen_ == "SyncOffScreen") {
        line("[" + initText("screens/syncOff/syncOffTitle") + "]");
        paragraph(initText("screens/syncOff/syncOffDescription"));
        line("[ " + initText("screens/syncOff/synOnButtonText") + " ]");
    } else if (screen_ == "DisabledScreen") {
        paragraph(initText("screens/fontsDisabled/maskDisabledByAdministrator"));
        paragraph(initText("screens/fontsDisabled/maskDisabledFontsUnaccessible"));
    } else if (screen_ == "SyncedScreen") {
        line("[ " + initText("screens/synced/headerBrowseFontsText") + " ]  [ " +
             initText("screens/synced/headerManageFontsText") + " ]");
        bool anySyncing = false;
        for (const Row& r : rows_) {
            // The known states get a readable text; any other state is shown as received.
            std::string status;
            if (r.state == "activated")
                status = initText("screens/synced/installedStateText");
            else if (r.state == "downloading")
                status = "syncing";
            else if (r.state == "downloadFailed")
                status = initText("screens/synced/downloadFailedText") + " [" +
                         initText("screens/synced/retryButtonText") + "] [" + initText("screens/synced/learnMoreText") +
                         "]";
            else if (r.state == "conflict")
                status = initText("screens/synced/conflictErrorText") + " [" +
                         initText("screens/synced/learnMoreText") + "]";
            else
                status = r.state;
            // The long list is preferred for the syncing check, with the short list standing in
            // when there is none.
            const auto& fonts = r.longList.empty() ? r.shortList : r.longList;
            for (const auto& f : fonts) anySyncing = anySyncing || f.syncing;
            std::string list = joinItems(r.shortList);
            if (!r.others.empty()) list += "  " + r.others + (r.othersSyncing ? "*" : "");
            line(padded(r.family, 22) + padded(status, 10) + "  " + list);
            // 34 is the two column widths, 22 and 10, plus the two spaces before the list, so
            // "all:" starts under the short list when both columns fit.
            if (!r.longList.empty()) line(std::string(34, ' ') + "all: " + joinItems(r.longList));
        }
        if (rows_.empty()) line("(no font families yet)");
        if (!syncingLine_.empty() || anySyncing) line(syncingLine_ + (anySyncing ? "    (* still syncing)" : ""));
    } else {
        line("(unknown screen)");
    }
    out += "  +-- tray icon: " + trayIcon + "\n";
    return out;
}

// Gives an empty string while no preferences are held, so the caller can tell that there is
// nothing to draw.
std::string UiApplet::renderPreferences() const {
    if (prefs_.empty()) return {};
    const auto get = [this](const char* key) {
        const auto found = prefs_.find(key);
        return found == prefs_.end() ? std::string() : found->second;
    };
    std::string out = "  +-- Preferences, Fonts tab " + std::string(30, '-') + "\n";
    // Both switches compare exact strings, and a missing key reads as empty, so absent values show
    // as off and disabled.
    const bool on = get("userPreferenceIsFontSyncOn") == "true";
    const bool enabled = get("syncOnOffControlState") == "undisabled";
    out += "  | " + get("locSyncOnOffHeader") + "\n";
    out += "  |   (" + std::string(on ? "x" : " ") + ") " + (on ? get("locSyncOn") : get("locSyncOff")) +
           (enabled ? "" : "   [switch disabled]") + "\n";
    if (!get("locTurningFontSyncOffDesc").empty()) out += "  |   " + get("locTurningFontSyncOffDesc") + "\n";
    out += "  | " + get("locNotifyHeader") + "\n";
    out += "  |   [" + std::string(get("notificationPref1Value") == "checked" ? "x" : " ") + "] " +
           get("notificationPref1Name") + "\n";
    out += "  +" + std::string(57, '-') + "\n";
    return out;
}

}  // namespace host
