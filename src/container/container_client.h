// SPDX-License-Identifier: MIT
// Requests to the container applet: proxy dialog, notification icon, alert
// with a list, and jump URLs.
#pragma once

#include <cstdint>
#include <vector>

#include "base/text.h"
#include "container/notification_icon_data.h"
#include "messaging/process_message_manager.h"

struct AlertListItem {
    Text heading;
    Text subHeading;
    Text linkText;
    Text context;
    Text onActionMessage;
    bool warning = false;  // iconType "warning" when true, "none" otherwise
};

struct AlertWithListData {
    int32_t type = 1;  // 0 float, 1 modal, 2 modal_noTitle, 3 modal_noTitle_float, else modal
    Text title;
    Text heading;
    Text subHeading;
    Text picture;
    int32_t iconType = 0;  // 0 AppsError, 1 FontsError, 2 FilesError, 4 App, else AppsError
    Text onActionMessage;
    Text context;
    bool sendViaMainThread = false;
    Text okText;
    Text cancelText;
    Text tertiatyButtonText;
    Text linkText;
    Text receiverId;
    Text receiverVersion;
    Text receiverInstanceId;
    std::vector<AlertListItem> items;
};

struct JumpUrlData {
    Text clientId;
    Text redirectURI;
    Text scope;
    Text responseType;
    Text proxyUserName;
    Text proxyPassword;
    Text errorHandlingEnabled;
};

class ContainerClient {
public:
    ContainerClient(const CallbackBlock* callbacks, Text sourceID, Text sourceVersion, Text sourceInstanceID,
                    Text targetID, Text targetVersion, Text targetType = {});
    virtual ~ContainerClient();
    ContainerClient(const ContainerClient&) = delete;
    ContainerClient& operator=(const ContainerClient&) = delete;

    // targetType "Applet" unless the identity names one; the identity is the sender.
    virtual Text& sendRequest(Text& reply, const Text& message, const Text& payload, uint8_t async, uint8_t flagC);

    // True when the container answers exactly "true".
    bool showProxyDialog();
    bool changeNotificationIcon(const NotificationIconData& data);
    // Names this panel as the receiver of the alert's actions when fillAlertReceiver is set.
    bool showAlertWithList(AlertWithListData& data);
    // The reply's leading decimal digits; 0 when there are none.
    [[nodiscard]] int32_t openJumpURL(const JumpUrlData& data);

    bool fillAlertReceiver = true;

    Text sourceID;
    Text sourceVersion;
    Text sourceInstanceID;
    Text targetID;
    Text targetVersion;
    Text targetType;

private:
    const CallbackBlock* callbacks_;
};

// Documents, exposed for tests.
[[nodiscard]] Text buildAlertWithListDocument(const AlertWithListData& data);
[[nodiscard]] Text buildJumpUrlDocument(const JumpUrlData& data);
