// Host configuration (being built).
#include "container/host_configuration.h"

HostConfiguration::HostConfiguration(const CallbackBlock* callbacks, Text sourceID, Text sourceVersion,
                                     Text sourceInstanceID, Text targetID, Text targetVersion, Text appID)
    : callbacks_(callbacks), sourceID_(std::move(sourceID)), sourceVersion_(std::move(sourceVersion)),
      sourceInstanceID_(std::move(sourceInstanceID)), targetID_(std::move(targetID)),
      targetVersion_(std::move(targetVersion)), appID_(std::move(appID)) {}
Text& HostConfiguration::sendRequest(const Text&, const Text&, Text& reply) { return reply; }
bool HostConfiguration::load() { return false; }
Text HostConfiguration::redirectURL(const Text& address) const { return address; }
