// SPDX-License-Identifier: MIT
// The container's local configuration file: where it is (asked of the
// preference extension), the link redirections it holds, and how an address
// is rewritten through them before the panel opens it.
#include "container/host_configuration.h"

#include "xml/xml_parser.h"

namespace {

constexpr const char16_t* kLinksQuery = u"//Q7Config/redirections/hostRedirections/link";

}  // namespace

HostConfiguration::HostConfiguration(const CallbackBlock* callbacks, Text sourceID, Text sourceVersion,
                                     Text sourceInstanceID, Text targetID, Text targetVersion, Text appID)
    : callbacks_(callbacks), sourceID_(std::move(sourceID)), sourceVersion_(std::move(sourceVersion)),
      sourceInstanceID_(std::move(sourceInstanceID)), targetID_(std::move(targetID)),
      targetVersion_(std::move(targetVersion)), appID_(std::move(appID)) {}

Text& HostConfiguration::sendRequest(const Text& message, const Text& payload, Text& reply) {
    const Sender self{sourceID_, sourceVersion_, sourceInstanceID_};
    const MessageRecord record = outgoingRecord({u"Applet", targetID_, targetVersion_, {}}, message, payload, 0, &self);
    reply = sendThroughBlock(callbacks_, record);
    return reply;
}

bool HostConfiguration::load() {
    Text request;
    {
        XMLParser xml;
        XMLNodeHandle root;
        if (!xml.initWithXMLString(u"<q7prefs/>") || !xml.getRootNode(root) ||
            !xml.addChildToNode(u"appID", appID_, root) || !xml.getXMLString(request)) {
            return false;
        }
    }

    Text reply;
    sendRequest(u"GetLocalConfigXmlPath", request, reply);
    Text path;
    {
        XMLParser answer;
        if (!answer.initWithXMLString(reply) || !answer.stringValueForXQuery(u"//output", path)) return false;
    }

    XMLParser file;
    if (!file.initWithXMLPath(path)) return false;

    // One pass over the selected links in document order: link i of the list
    // is the element that the positional query "link[i]" names in a file of
    // the expected shape, read without re-running a query per index.
    int32_t count = 0;
    const XMLNodeListHandle links = file.getNodeListForXQuery(kLinksQuery, &count);
    for (int32_t i = 0; i < count; ++i) {
        const XMLNodeHandle link = file.getNodeAtIndexFromNodeList(links, i);
        if (!link) continue;
        Text from;
        Text to;
        // What "<link query>/from" and ".../to" would read for this one link.
        if (!file.getChildElementText(link, u"from", from) || !file.getChildElementText(link, u"to", to)) continue;
        redirections_.emplace(std::move(from), std::move(to));  // an earlier link with the same from stays
    }
    return true;
}

Text HostConfiguration::redirectURL(const Text& address) const {
    if (address.empty()) return {};

    const size_t question = address.find(u'?');
    const TextView whole(address);
    const TextView base = whole.substr(0, question);
    const TextView query = question == Text::npos ? TextView() : whole.substr(question);
    if (const auto it = redirections_.find(Text(base)); it != redirections_.end()) {
        return it->second + Text(query);
    }

    const size_t separator = address.find(u"://");
    const Text scheme = separator == Text::npos ? Text(u"http://") : address.substr(0, separator + 3);
    const TextView afterScheme = separator == Text::npos ? whole : whole.substr(separator + 3);
    const Text host(afterScheme.substr(0, afterScheme.find(u'/')));

    if (const auto it = redirections_.find(scheme + host); it != redirections_.end()) {
        return replaceAll(address, scheme + host, it->second);
    }
    if (const auto it = redirections_.find(host); it != redirections_.end()) {
        return replaceAll(address, host, it->second);
    }
    return address;
}
