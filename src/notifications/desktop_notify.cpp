/*
 * Sends a desktop notification as a D-Bus Notify call and waits for the reply. The command handler
 * fills a DesktopNotification and passes it to the one-argument overload, which opens the session
 * bus and calls the overload that takes a bus. That one packs the arguments and makes the blocking
 * call. GLib errors from either step end in fail_with, which turns them into a thrown Error.
 */
#include "notifications/desktop_notify.hpp"

#include <gio/gio.h>

#include <memory>

#include "commands/command_table.hpp"
#include "common/error.hpp"

namespace zun {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Zun Desktop";

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using TextPtr = std::unique_ptr<gchar, GFree>;

// Takes ownership of the GLib error, so callers must not free it. For an error sent by the
// service, the D-Bus error name that GLib puts before the message is stripped, leaving text fit
// for display. A null error still throws, with "unknown error".
[[noreturn]] void fail_with(GError* raw) {
  ErrorPtr error(raw);
  if (error && g_dbus_error_is_remote_error(error.get())) g_dbus_error_strip_remote_error(error.get());
  throw Error(std::string("desktop notification failed: ") + (error ? error->message : "unknown error"));
}

// The result is a floating reference: the D-Bus call that receives it takes it over, so no caller
// may unref it. Without an approval id the hints dictionary is sent empty.
GVariant* notify_arguments(const DesktopNotification& notification) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (notification.approval_id) {
    g_variant_builder_add(&hints, "{sv}", "approvalId", g_variant_new_string(notification.approval_id->c_str()));
  }
  // Servers that advertise "body-markup" render the body as markup: escape it
  // so an agent's text shows as written and cannot inject links or images.
  const TextPtr body(g_markup_escape_text(notification.body.c_str(), -1));
  // Zero as the replaced id asks for a new notification, the null stands for an empty action list,
  // and the final -1 leaves the display time to the server. Building the tuple also consumes the
  // hints builder, so it needs no clearing.
  return g_variant_new("(susssasa{sv}i)", kAppName, 0U, "", notification.title.c_str(), body.get(), nullptr,
                       &hints, -1);
}

}  // namespace

void show_desktop_notification(GDBusConnection* bus, const DesktopNotification& notification,
                               std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  // A reply of another type than "(u)" counts as an error too. The notification id inside the
  // reply is not used.
  const VariantPtr reply(g_dbus_connection_call_sync(bus, kService, kPath, kInterface, "Notify",
                                                     notify_arguments(notification), G_VARIANT_TYPE("(u)"),
                                                     G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()),
                                                     nullptr, &error));
  if (!reply) fail_with(error);
}

void show_desktop_notification(const DesktopNotification& notification) {
  GError* error = nullptr;
  const ConnectionPtr bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) fail_with(error);
  show_desktop_notification(bus.get(), notification);
}

void register_notifications_commands(CommandTable& table) {
  // Runs as a sync command, so the handler returns only after the service has answered or the call
  // has failed.
  table.add({"desktop_notify", CommandRun::sync, [](const CommandArgs& args, const Injected&) -> JsonText {
               DesktopNotification notification{
                   .title = args.required<std::string>("title"),
                   .body = args.required<std::string>("body"),
                   .approval_id = args.optional<std::string>("approvalId"),
               };
               show_desktop_notification(notification);
               return {};
             }});
}

}  // namespace zun
