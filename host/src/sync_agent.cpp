// SPDX-License-Identifier: MIT
// The simulated sync agent; see sync_agent.h.
#include "sync_agent.h"

#include <set>

#include "files.h"
#include "xml_util.h"

namespace host {
namespace {

constexpr const char* kName = "VESK";

bool isOutcome(const std::string& outcome) {
    return outcome == "ok" || outcome == "fail" || (outcome.rfind("conflict:", 0) == 0 && outcome.size() > 9);
}

}  // namespace

bool isFontStatus(const std::string& s) {
    return s == "activated" || s == "deactivated" || s == "downloading" || s == "downloadFailed" || s == "conflict";
}

std::vector<SyncAgent::FontState> SyncAgent::fontStates() const {
    std::vector<FontState> states;
    states.reserve(fonts_.size());
    for (const Font& f : fonts_) states.push_back({f.id, f.family, f.variation, f.status});
    return states;
}

bool SyncAgent::load(const std::filesystem::path& file, std::string& error) {
    fonts_.clear();
    familyLocales_.clear();
    std::string content;
    if (!readWholeFile(file, content, error)) return false;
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
            font.fullName = node.attribute("fullName").as_string((familyName + " " + font.variation).c_str());
            font.sortOrder = node.attribute("sortOrder").value();
            font.status = node.attribute("status").as_string("deactivated");
            font.conflictingFontName = node.attribute("conflictingFontName").value();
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
    const std::string requestId = parsed ? root.child_value("requestId") : "";

    if (request.message == "vesk.fonts.FontsInfoRequest") {
        pugi::xml_document reply;
        pugi::xml_node response = reply.append_child("response");
        xml::addText(response, "status", "success");
        xml::addText(response, "requestId", requestId);
        pugi::xml_node info = response.append_child("fontsInfo");
        for (const Font& font : fonts_)
            if (font.status != "deactivated") appendFont(info, font);
        Envelope e = this->response("velx.fonts.FontsInfoResponse", "success", requestId);
        e.payload = xml::serialize(reply);
        answers.push_back(std::move(e));
        return;
    }
    if (request.message == "vesk.fonts.RetryFontSyncRequest") {
        const std::string fontId = parsed ? root.child_value("fontId") : "";
        Font* font = findFont(fontId);
        Envelope answer = response("velx.fonts.RetryFontSyncResponse", font ? "success" : "failure", requestId);
        answers.push_back(std::move(answer));
        if (!font) {
            ctx.note(kName, "no font " + fontId + " to retry");
            return;
        }
        font->status = "downloading";
        font->conflictingFontName.clear();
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
        if (success && wanted != syncStatus_) {
            syncStatus_ = wanted;
            ctx.note(kName, "font sync is now " + wanted);
        }
        answers.push_back(response("velx.fonts.UpdatePreferencesResponse", success ? "success" : "failure", requestId));
        return;
    }
    ctx.note(kName, "does not know " + request.message);
}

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
        font.retried = false;
        started.push_back(&font);
    }
    if (!started.empty()) pushes.push_back(push(started));
    return true;
}

bool SyncAgent::progress(std::size_t count, std::vector<Envelope>& pushes, std::string& error) {
    if (syncStatus_ != "ON") {
        error = "font sync is off at the agent; nothing downloads";
        return false;
    }
    std::size_t done = 0;
    for (Font& font : fonts_) {
        if (font.status != "downloading") continue;
        if (count != 0 && done == count) break;
        const std::string& outcome = font.retried ? font.retryOutcome : font.outcome;
        if (outcome == "ok") {
            font.status = "activated";
        } else if (outcome == "fail") {
            font.status = "downloadFailed";
        } else {
            font.status = "conflict";
            font.conflictingFontName = outcome.substr(9);
        }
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
    font->status = status;
    font->conflictingFontName = status == "conflict" ? conflictWith : "";
    pushes.push_back(push({font}));
    return true;
}

bool SyncAgent::removeFamily(const std::string& family, std::vector<Envelope>& pushes, std::string& error) {
    if (!hasFamily(family)) {
        error = "the font library has no family \"" + family + "\"";
        return false;
    }
    std::vector<const Font*> removed;
    for (Font& font : fonts_) {
        if (font.family != family || font.status == "deactivated") continue;
        font.status = "deactivated";
        font.conflictingFontName.clear();
        removed.push_back(&font);
    }
    if (!removed.empty()) pushes.push_back(push(removed));
    return true;
}

}  // namespace host
