// SPDX-License-Identifier: MIT
// The container's core; see core.h.
#include "core.h"

#include "xml_util.h"

namespace host {
namespace {
// The panel's visible half: views the panel shows are forwarded there.
constexpr const char* kRelatedApplet = "FontsPanel_UI";
constexpr const char* kRelatedVersion = "1.0";
}  // namespace

std::string Core::receive(const Envelope& request, const Context& ctx) {
    // Needs no payload and changes no state; the reply names the applet and version that the
    // panel's views go to.
    if (request.message == "GetAppletRelation") {
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child("appletRelation");
        xml::addText(root, "relative_name", kRelatedApplet);
        xml::addText(root, "relative_version", kRelatedVersion);
        return xml::serialize(doc);
    }
    if (request.message == "RegisterProperties") {
        pugi::xml_document doc;
        if (!xml::parse(request.payload, doc)) {
            ctx.note("Core", "RegisterProperties payload is not XML; nothing registered");
            return "Failure";
        }
        const pugi::xml_node root = doc.document_element();
        Binding binding{root.attribute("targetID").value(), root.attribute("targetVersion").value(),
                        root.attribute("targetInstanceID").value(), root.attribute("targetMessage").value()};
        // propertyChange cannot address a click without these two. Version and instance may stay
        // empty and are passed on that way.
        if (binding.targetID.empty() || binding.targetMessage.empty()) {
            ctx.note("Core", "RegisterProperties without targetID or targetMessage; nothing registered");
            return "Failure";
        }
        std::size_t count = 0;
        for (const pugi::xml_node& property : root.children("propertyID")) {
            const std::string id = property.text().get();
            if (id.empty()) continue;
            // Registering a property again replaces its binding, while properties not named in
            // this request keep theirs. An ID listed twice in one request gives one binding but is
            // counted twice.
            bindings_[id] = binding;
            ++count;
        }
        // Zero usable IDs is no failure: the remark then says 0 and the reply is still "Success".
        ctx.note("Core", std::to_string(count) + " click properties bound to " + binding.targetID + "/" +
                             binding.targetMessage);
        return "Success";
    }
    ctx.note("Core", "no such core request: " + request.message);
    return {};
}

// Turns a click into a message for whichever applet bound the property. It changes nothing and
// sends nothing itself; the caller has to deliver the envelope.
std::optional<Envelope> Core::propertyChange(const std::string& propertyID, const std::string& familyName) const {
    const auto found = bindings_.find(propertyID);
    if (found == bindings_.end()) return std::nullopt;
    pugi::xml_document doc;
    pugi::xml_node change = doc.append_child("propertyChange");
    xml::addText(change, "propertyID", propertyID);
    // The whole chain down to CommandLineArguments is written even without a family name, so the
    // receiver finds the same structure for every click.
    pugi::xml_node arguments = change.append_child("data").append_child("applet").append_child("CommandLineArguments");
    if (!familyName.empty()) xml::addText(arguments, "familyName", familyName);
    Envelope e;
    e.targetType = "Applet";
    e.targetID = found->second.targetID;
    e.targetVersion = found->second.targetVersion;
    e.targetInstanceID = found->second.targetInstanceID;
    // The click is presented as coming from the user interface applet, not from the core.
    e.sourceID = "FontsPanel_UI";
    e.sourceVersion = "1.0";
    e.message = found->second.targetMessage;
    e.payload = xml::serialize(doc);
    e.async = true;
    return e;
}

}  // namespace host
