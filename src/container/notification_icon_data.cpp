// Notification icon document (being built).
#include "container/notification_icon_data.h"

Text notificationIconName(int32_t) { return u"normal"; }
Text buildNotificationIconDocument(const NotificationIconData&) { return {}; }
