// SPDX-License-Identifier: MIT
// The simulated sync agent; see sync_agent.h.
#include "sync_agent.h"

#include <cstdlib>
#include <set>

#include "files.h"
#include "xml_util.h"

namespace host {
namespace {

// Holds a font library in memory and plays the sync side of a conversation about it, with messages
// as XML envelopes. load() fills the library from an XML description, loadFolder() from real font
// files; one of them comes first. After that, receive() answers requests and the scripted calls
// move fonts along: addFamily() or a retry marks a font "downloading", and progress() later
// settles it as activated, failed or in conflict. Answers and pushes are appended to the caller's
// vector, in sending order. Fonts are passed around as pointers into fonts_, so that vector must
// not grow or shrink between loads.
constexpr const char* kName = "VESK";

// The stand-in font service's pages, where the library's own setting points.
std::string fontServiceBase() {
    std::string base = "https://fonts.glyphon.example/";
    // A variable that is set but empty counts as unset, so the default stays.
    if (const char* set = std::getenv("FONTSPANEL_FONT_SERVICE_BASE_URL"); set && *set) base = set;
    // loadFolder() appends "fonts/" and a slug directly, so the base has to end in a slash.
    if (!base.ends_with('/')) base += '/';
    return base;
}

// "conflict:" is 9 characters long, so a size above 9 means a name follows. progress() relies on
// this when it cuts the name out with substr(9): "conflict:Foo Sans" gives "Foo Sans".
bool isOutcome(const std::string& outcome) {
    return outcome == "ok" || outcome == "fail" || (outcome.rfind("conflict:", 0) == 0 && outcome.size() > 9);
}

}  // namespace

// load() also accepts "downloading" as a starting status; such a font is settled by the first
// progress() that reaches it, with no addFamily() before.
bool isFontStatus(const std::string& s) {
    return s == "activated" || s == "deactivated" || s == "downloading" || s == "downloadFailed" || s == "conflict";
}

std::vector<SyncAgent::FontState> SyncAgent::fontStates() const {
    std::vector<FontState> states;
    states.reserve(fonts_.size());
    for (const Font& f : fonts_) states.push_back({f.id, f.family, f.variation, f.status});
    return states;
}

// Reads the XML library. What an earlier load left is dropped first, so a failed read leaves no
// old fonts behind.
bool SyncAgent::load(const std::filesystem::path& file, std::string& error) {
    fonts_.clear();
    familyLocales_.clear();
    faces_.clear();
    // Without an activator, syncTurned() returns early: for an XML library, switching sync off or
    // on changes no font's status.
    activator_.reset();
    std::string content;
    if (!readWholeFile(file, content, error)) return false;
    // Turns the node's offset in the text into a line number and empties fonts_, so a library that
    // is wrong halfway through is not left half filled. It returns false so that a check can
    // report and leave in one statement.
    const auto fail = [&](const pugi::xml_node& at, const std::string& what) {
        error = file.string() + ":" + std::to_string(xml::lineOfOffset(content, at.offset_debug())) + ": " + what;
        fonts_.clear();
        return false;
    };
    pugi::xml_document doc;
    xml::ParseError parseError;
    if (!xml::parse(content, doc, &parseError)) {
        error = file.string() + ":" + std::to_string(parseError.line) + ": " + parseError.description;
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "fontLibrary") return fail(root, "expected a <fontLibrary> root element");
    // Declared outside the family loop, so an id used in two different families is refused too.
    // findFont() stops at the first match and would never reach a second one.
    std::set<std::string> ids;
    for (const pugi::xml_node& family : root.children("family")) {
        const std::string familyName = family.attribute("name").value();
        if (familyName.empty()) return fail(family, "<family> needs a name");
        for (const pugi::xml_node& locale : family.children("locale"))
            familyLocales_[familyName].push_back(
                {locale.attribute("tag").value(), "", locale.attribute("familyName").value()});
        for (const pugi::xml_node& node : family.children("font")) {
            Font font;
            font.id = node.attribute("id").value();
            font.family = familyName;
            font.familyURL = family.attribute("url").value();
            font.variation = node.attribute("variation").value();
            // The default applies when the attribute is absent: family "Foo" with variation "Bold"
            // becomes "Foo Bold".
            font.fullName = node.attribute("fullName").as_string((familyName + " " + font.variation).c_str());
            font.sortOrder = node.attribute("sortOrder").value();
            font.status = node.attribute("status").as_string("deactivated");
            font.conflictingFontName = node.attribute("conflictingFontName").value();
            // A font that names no outcome downloads successfully, both the first time and on a
            // retry.
            font.outcome = node.attribute("outcome").as_string("ok");
            font.retryOutcome = node.attribute("retry").as_string("ok");
            if (font.id.empty() || font.variation.empty()) return fail(node, "<font> needs id and variation");
            if (!ids.insert(font.id).second) return fail(node, "duplicate font id " + font.id);
            if (!isFontStatus(font.status)) return fail(node, "unknown status " + font.status);
            if (!isOutcome(font.outcome) || !isOutcome(font.retryOutcome))
                return fail(node, "outcome and retry are ok, fail or conflict:NAME");
            for (const pugi::xml_node& locale : node.children("locale"))
                font.locales.push_back({locale.attribute("tag").value(), locale.attribute("fullName").value(), ""});
            fonts_.push_back(std::move(font));
        }
    }
    return true;
}

// Builds the library from the faces found in a folder. Problems with single files are passed on in
// lines and do not fail the load; only an error of the scan as a whole does.
bool SyncAgent::loadFolder(const std::filesystem::path& folder, const std::filesystem::path& target,
                           std::vector<std::string>& lines, std::string& error) {
    fonts_.clear();
    familyLocales_.clear();
    activator_.reset();
    FolderScan scan = scanFontFolder(folder);
    if (!scan.error.empty()) {
        error = scan.error;
        return false;
    }
    for (std::string& problem : scan.problems) lines.push_back(std::move(problem));
    // Font::face is an index into this vector, so faces_ must keep its order and size for as long
    // as fonts_ refers to it.
    faces_ = std::move(scan.faces);
    const std::string base = fontServiceBase();
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        const FolderFace& face = faces_[i];
        Font font;
        font.id = face.id;
        font.family = face.family;
        font.familyURL = base + "fonts/" + fontIdSlug(face.family);
        font.fullName = face.fullName;
        font.variation = face.variation;
        font.sortOrder = std::to_string(face.sortOrder());
        font.status = "deactivated";
        font.face = static_cast<int>(i);
        for (const FolderFace::Localized& l : face.locales) {
            if (!l.fullName.empty()) font.locales.push_back({l.tag, l.fullName, ""});
            // A family's localized name is the first face's that has one.
            if (l.family.empty()) continue;
            auto& family = familyLocales_[face.family];
            bool known = false;
            // Names are kept once per language tag. If two faces of a family both carry a "ja"
            // family name, the first one's stays and the second is skipped.
            for (const LocalizedNames& f : family) known = known || f.tag == l.tag;
            if (!known) family.push_back({l.tag, "", l.family});
        }
        fonts_.push_back(std::move(font));
    }
    std::size_t families = 0;
    {
        // The set counts distinct family names, since faces of one family need not be neighbours
        // in the scan.
        std::set<std::string> names;
        for (const Font& f : fonts_) names.insert(f.family);
        families = names.size();
    }
    lines.push_back(folder.string() + ": " + std::to_string(faces_.size()) + " faces of " + std::to_string(families) +
                    " families in " + std::to_string(scan.files) + " files");
    activator_ = std::make_unique<FontActivator>(target);
    activator_->reconcile(lines);
    return true;
}

// Null for an unknown id and for a font that has no face. The pointer leads into faces_ and is
// valid until the next load.
const FolderFace* SyncAgent::face(const std::string& fontId) const {
    for (const Font& font : fonts_)
        if (font.id == fontId && font.face >= 0) return &faces_[static_cast<std::size_t>(font.face)];
    return nullptr;
}

std::map<std::string, std::string> SyncAgent::familyFaces() const {
    // Closest to normal width, regular weight and upright wins; the first such in library order.
    std::map<std::string, std::pair<int, std::string>> best;
    for (const Font& font : fonts_) {
        if (font.face < 0) continue;
        const FolderFace& f = faces_[static_cast<std::size_t>(font.face)];
        // One width step costs 1000, a slope 500, and weight its distance from 400. With normal
        // width, an upright 700 scores 300 and beats a sloped 400 with 500, while a regular
        // upright one step narrower scores 1000 and loses to both.
        const int distance = std::abs(f.width - 5) * 1000 + std::abs(f.weight - 400) + (f.sloped ? 500 : 0);
        const auto it = best.find(font.family);
        // The strict comparison keeps the earlier font on a tie.
        if (it == best.end() || distance < it->second.first) best[font.family] = {distance, font.id};
    }
    std::map<std::string, std::string> faces;
    for (const auto& [family, pick] : best) faces[family] = pick.second;
    // The panel shows a family by its localized name where the face has one.
    for (const auto& [family, names] : familyLocales_)
        if (const auto it = best.find(family); it != best.end())
            for (const LocalizedNames& l : names) faces.emplace(l.familyName, it->second.second);
    return faces;
}

// Needs a font with a face, and the activator that loadFolder() creates. The resulting status is
// whatever the activator reports, so the font may end up in a state other than "activated".
void SyncAgent::activate(Font& font, const Context& ctx) {
    const FontActivator::Outcome outcome = activator_->activate(faces_[static_cast<std::size_t>(font.face)]);
    font.status = outcome.status;
    font.conflictingFontName = outcome.conflictingFontName;
    ctx.note(kName, outcome.line);
}

// Takes the face off the desktop but leaves font.status alone; the callers set it afterwards. A
// note is written only when the activator returns false.
void SyncAgent::deactivate(Font& font, const Context& ctx) {
    std::string line;
    if (!activator_->deactivate(faces_[static_cast<std::size_t>(font.face)], line)) ctx.note(kName, line);
}

// Returns the fonts whose status changed, so that receive() can push them after its response.
std::vector<const SyncAgent::Font*> SyncAgent::syncTurned(const std::string& status, const Context& ctx) {
    std::vector<const Font*> changed;
    if (!activator_) return changed;
    if (status == "OFF") {
        // The fonts sync brought leave the desktop with it, and come back when it is on again.
        pausedBySyncOff_.clear();
        for (Font& font : fonts_) {
            // Fonts still "downloading" keep that status while sync is off; progress() refuses to
            // run until it is on again.
            if (font.status != "activated") continue;
            deactivate(font, ctx);
            font.status = "deactivated";
            pausedBySyncOff_.push_back(font.id);
            changed.push_back(&font);
        }
        if (!changed.empty()) ctx.note(kName, "sync is off: " + std::to_string(changed.size()) + " fonts removed");
    } else {
        for (const std::string& id : pausedBySyncOff_) {
            Font* font = findFont(id);
            // A font whose status was changed in the meantime, for example by addFamily(), is left
            // as it is.
            if (!font || font->status != "deactivated") continue;
            // Fonts come back as "downloading", not "activated": it takes a progress() to put
            // their faces on the desktop again.
            font->status = "downloading";
            changed.push_back(font);
        }
        pausedBySyncOff_.clear();
    }
    return changed;
}

void SyncAgent::appendFont(pugi::xml_node parent, const Font& font) const {
    pugi::xml_node node = parent.append_child("font");
    xml::addText(node, "id", font.id);
    xml::addText(node, "status", font.status);
    if (!font.conflictingFontName.empty()) xml::addText(node, "conflictingFontName", font.conflictingFontName);
    pugi::xml_node properties = node.append_child("properties");
    xml::addText(properties, "familyName", font.family);
    xml::addText(properties, "variationName", font.variation);
    xml::addText(properties, "sortOrder", font.sortOrder);
    xml::addText(properties, "familyURL", font.familyURL);
    xml::addText(properties, "fullName", font.fullName);
    // Localized names, per language tag, from the font and its family.
    std::map<std::string, LocalizedNames> byTag;
    // Both sources are merged by tag: a "de" full name from the font and a "de" family name from
    // its family end up in one locale element. A tag known to only one of them gets just that
    // name.
    for (const LocalizedNames& l : font.locales) byTag[l.tag].fullName = l.fullName;
    if (const auto family = familyLocales_.find(font.family); family != familyLocales_.end())
        for (const LocalizedNames& l : family->second) byTag[l.tag].familyName = l.familyName;
    if (byTag.empty()) return;
    pugi::xml_node locales = properties.append_child("i18n").append_child("locales");
    for (const auto& [tag, names] : byTag) {
        pugi::xml_node locale = locales.append_child("locale");
        xml::addText(locale, "ianaTag", tag);
        if (!names.fullName.empty()) xml::addText(locale, "fullName", names.fullName);
        if (!names.familyName.empty()) xml::addText(locale, "familyName", names.familyName);
    }
}

// The status is serialized here, so an envelope already queued keeps telling the state at this
// moment even if the font changes later.
Envelope SyncAgent::push(const std::vector<const Font*>& fonts) const {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("push");
    for (const Font* font : fonts) appendFont(root, *font);
    Envelope e;
    e.sourceID = kName;
    e.sourceVersion = "1.0";
    e.message = "velx.fonts.FontsInfoPush";
    e.payload = xml::serialize(doc);
    e.async = true;
    return e;
}

Envelope SyncAgent::response(const std::string& message, const std::string& status,
                             const std::string& requestId) const {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("response");
    xml::addText(root, "status", status);
    xml::addText(root, "requestId", requestId);
    Envelope e;
    e.sourceID = kName;
    e.sourceVersion = "1.0";
    e.message = message;
    e.payload = xml::serialize(doc);
    e.async = true;
    return e;
}

SyncAgent::Font* SyncAgent::findFont(const std::string& id) {
    for (Font& font : fonts_)
        if (font.id == id) return &font;
    return nullptr;
}

bool SyncAgent::hasFamily(const std::string& family) const {
    for (const Font& font : fonts_)
        if (font.family == family) return true;
    return false;
}

void SyncAgent::receive(const Envelope& request, std::vector<Envelope>& answers, const Context& ctx) {
    pugi::xml_document doc;
    const bool parsed = xml::parse(request.payload, doc);
    const pugi::xml_node root = doc.document_element();
    // A payload that does not parse is still handled, with an empty request id and empty
    // arguments.
    const std::string requestId = parsed ? root.child_value("requestId") : "";

    if (request.message == "vesk.fonts.FontsInfoRequest") {
        pugi::xml_document reply;
        pugi::xml_node response = reply.append_child("response");
        xml::addText(response, "status", "success");
        xml::addText(response, "requestId", requestId);
        pugi::xml_node info = response.append_child("fontsInfo");
        for (const Font& font : fonts_)
            if (font.status != "deactivated") appendFont(info, font);
        // response() supplies the envelope's header fields; its short payload is then replaced by
        // the one with the font list. The this-> is needed because the local node named response
        // hides the method.
        Envelope e = this->response("velx.fonts.FontsInfoResponse", "success", requestId);
        e.payload = xml::serialize(reply);
        answers.push_back(std::move(e));
        return;
    }
    if (request.message == "vesk.fonts.RetryFontSyncRequest") {
        const std::string fontId = parsed ? root.child_value("fontId") : "";
        Font* font = findFont(fontId);
        Envelope answer = response("velx.fonts.RetryFontSyncResponse", font ? "success" : "failure", requestId);
        // The response goes in before the push, so the requester hears that its retry was accepted
        // before the new status arrives.
        answers.push_back(std::move(answer));
        if (!font) {
            ctx.note(kName, "no font " + fontId + " to retry");
            return;
        }
        font->status = "downloading";
        font->conflictingFontName.clear();
        // Makes the next progress() use retryOutcome in place of outcome, so a font can fail first
        // and succeed on the retry.
        font->retried = true;
        ctx.note(kName, "retrying " + font->fullName);
        answers.push_back(push({font}));
        return;
    }
    if (request.message == "vesk.fonts.UpdatePreferencesRequest") {
        const std::string wanted = parsed ? xml::text(root, "preferences/syncStatus") : "";
        if (prefsAnswer_ == PrefsAnswer::None) {
            ctx.note(kName, "keeps the preference request unanswered");
            return;
        }
        const bool success = prefsAnswer_ == PrefsAnswer::Success && (wanted == "ON" || wanted == "OFF");
        std::vector<const Font*> changed;
        // Asking for the status already in force succeeds but changes nothing and pushes nothing.
        if (success && wanted != syncStatus_) {
            syncStatus_ = wanted;
            ctx.note(kName, "font sync is now " + wanted);
            changed = syncTurned(wanted, ctx);
        }
        answers.push_back(response("velx.fonts.UpdatePreferencesResponse", success ? "success" : "failure", requestId));
        if (!changed.empty()) answers.push_back(push(changed));
        return;
    }
    ctx.note(kName, "does not know " + request.message);
}

// Succeeds without a push when every font of the family is already activated or downloading.
// Failed and conflicting fonts are started again.
bool SyncAgent::addFamily(const std::string& family, std::vector<Envelope>& pushes, std::string& error) {
    if (!hasFamily(family)) {
        error = "the font library has no family \"" + family + "\"";
        return false;
    }
    std::vector<const Font*> started;
    for (Font& font : fonts_) {
        if (font.family != family || font.status == "activated" || font.status == "downloading") continue;
        font.status = "downloading";
        font.conflictingFontName.clear();
        // A fresh start goes back to the first outcome, even if the font was retried before.
        font.retried = false;
        started.push_back(&font);
    }
    if (!started.empty()) pushes.push_back(push(started));
    return true;
}

// Settles up to count downloading fonts in library order, or all of them when count is 0. With
// five downloading and a count of 2, the first two are settled and three wait for the next call.
bool SyncAgent::progress(std::size_t count, std::vector<Envelope>& pushes, std::string& error, const Context& ctx) {
    if (syncStatus_ != "ON") {
        error = "font sync is off at the agent; nothing downloads";
        return false;
    }
    std::size_t done = 0;
    for (Font& font : fonts_) {
        if (font.status != "downloading") continue;
        if (count != 0 && done == count) break;
        const std::string& outcome = font.retried ? font.retryOutcome : font.outcome;
        // A font with a real face ignores the scripted outcome; what happens on the desktop
        // decides.
        if (font.face >= 0) {
            activate(font, ctx);
        } else if (outcome == "ok") {
            font.status = "activated";
        } else if (outcome == "fail") {
            font.status = "downloadFailed";
        } else {
            font.status = "conflict";
            font.conflictingFontName = outcome.substr(9);
        }
        // One push per font, so the receiver sees the downloads finish one after another.
        pushes.push_back(push({&font}));
        ++done;
    }
    return true;
}

bool SyncAgent::setStatus(const std::string& fontId, const std::string& status, const std::string& conflictWith,
                          std::vector<Envelope>& pushes, std::string& error) {
    Font* font = findFont(fontId);
    if (!font) {
        error = "the font library has no font " + fontId;
        return false;
    }
    // A scripted status is only told; a face it takes out of "activated" leaves the desktop too.
    if (font->face >= 0 && font->status == "activated" && status != "activated") {
        // The activator's line is dropped here, as this method has no Context to note it in.
        std::string ignored;
        (void)activator_->deactivate(faces_[static_cast<std::size_t>(font->face)], ignored);
    }
    font->status = status;
    // A conflicting name is kept only together with the "conflict" status, so an old one does not
    // show up in later pushes.
    font->conflictingFontName = status == "conflict" ? conflictWith : "";
    pushes.push_back(push({font}));
    return true;
}

bool SyncAgent::removeFamily(const std::string& family, std::vector<Envelope>& pushes, std::string& error,
                             const Context& ctx) {
    if (!hasFamily(family)) {
        error = "the font library has no family \"" + family + "\"";
        return false;
    }
    std::vector<const Font*> removed;
    for (Font& font : fonts_) {
        if (font.family != family || font.status == "deactivated") continue;
        // Runs for any status but "deactivated", so a face that is still downloading or in
        // conflict is handed to the activator as well.
        if (font.face >= 0) deactivate(font, ctx);
        font.status = "deactivated";
        font.conflictingFontName.clear();
        removed.push_back(&font);
    }
    if (!removed.empty()) pushes.push_back(push(removed));
    return true;
}

}  // namespace host
