// Holds a program's single-instance name on the session bus the way a broken
// first instance would, for the hand-over tests. Prints "HOLDING" once it
// owns the name.
//   zun-bus-name-holder NAME silent   owns the name, serves nothing
//   zun-bus-name-holder NAME hang     serves the hand-over and never answers
//   zun-bus-name-holder NAME die      dies as the hand-over arrives
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shell/single_instance_bus.hpp"

namespace {

using zun::single_instance_bus::kInterfaceXml;
using zun::single_instance_bus::kObjectPath;

std::string mode;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
             GDBusMethodInvocation* invocation, gpointer) {
  if (mode == "die") ::_exit(0);
  g_object_ref(invocation);  // never answered
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: zun-bus-name-holder NAME silent|hang|die\n", stderr);
    return 2;
  }
  mode = argv[2];
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  if (mode != "silent") {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    static const GDBusInterfaceVTable kVTable = {on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, kObjectPath, node->interfaces[0], &kVTable, nullptr, nullptr,
                                      nullptr);
  }
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", argv[1], 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  guint32 result = 0;
  if (reply) g_variant_get(reply, "(u)", &result);
  if (result != 1) {
    std::fputs("could not own the name\n", stderr);
    return 1;
  }
  std::puts("HOLDING");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
