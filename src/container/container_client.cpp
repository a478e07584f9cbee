// Container client (being built).
#include "container/container_client.h"

ContainerClient::ContainerClient(const CallbackBlock* callbacks, Text sourceID_, Text sourceVersion_,
                                 Text sourceInstanceID_, Text targetID_, Text targetVersion_, Text targetType_)
    : sourceID(std::move(sourceID_)), sourceVersion(std::move(sourceVersion_)),
      sourceInstanceID(std::move(sourceInstanceID_)), targetID(std::move(targetID_)),
      targetVersion(std::move(targetVersion_)), targetType(std::move(targetType_)), callbacks_(callbacks) {}
ContainerClient::~ContainerClient() = default;
Text& ContainerClient::sendRequest(Text& reply, const Text&, const Text&, uint8_t, uint8_t) { return reply; }
bool ContainerClient::showProxyDialog() { return false; }
bool ContainerClient::changeNotificationIcon(const NotificationIconData&) { return false; }
bool ContainerClient::showAlertWithList(AlertWithListData&) { return false; }
int32_t ContainerClient::openJumpURL(const JumpUrlData&) { return 0; }
Text buildAlertWithListDocument(const AlertWithListData&) { return {}; }
Text buildJumpUrlDocument(const JumpUrlData&) { return {}; }
