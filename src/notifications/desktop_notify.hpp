#pragma once
// System notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
#include <chrono>
#include <optional>
#include <string>

using GDBusConnection = struct _GDBusConnection;

namespace zun {

class CommandTable;

struct DesktopNotification {
  std::string title;
  std::string body;
  // The approval request the notification is about, sent as the hint "approvalId".
  std::optional<std::string> approval_id;
};

// A hung notification service must never hold the event loop for the bus's
// 25-second default.
inline constexpr std::chrono::milliseconds kNotifyTimeout{3000};

// Shows one notification over `bus` and waits for the service to accept it.
// Throws zun::Error with a display text when the service refuses or is absent.
void show_desktop_notification(GDBusConnection* bus, const DesktopNotification& notification,
                               std::chrono::milliseconds timeout = kNotifyTimeout);

// The same over the user's session bus.
void show_desktop_notification(const DesktopNotification& notification);

void register_notifications_commands(CommandTable& table);

}  // namespace zun
