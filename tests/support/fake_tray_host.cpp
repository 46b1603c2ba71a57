/*
 * Puts a small D-Bus service on the session bus and serves it from its own thread, with its own
 * GLib main context. The constructor blocks until that thread has exported the object and won the
 * bus name, or throws. After that, registration calls append to a list guarded by a mutex, which
 * property reads and items() read back. The destructor stops the loop and joins the thread before
 * the shared state goes away.
 */
#include "support/fake_tray_host.hpp"

#include <gio/gio.h>

#include <future>
#include <stdexcept>

namespace zun::test {

namespace {

// GDBus checks incoming calls against this description, so both methods reach the handler with
// exactly one string argument.
constexpr const char* kXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

}  // namespace

// The mutex guards items; context and loop are set before the thread starts.
struct FakeTrayHost::State {
  mutable std::mutex mutex;
  std::vector<Item> items;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
};

FakeTrayHost::FakeTrayHost() : state_(std::make_unique<State>()) {
  std::promise<bool> owned;
  auto ready = owned.get_future();
  State* state = state_.get();
  state->context = g_main_context_new();
  state->loop = g_main_loop_new(state->context, FALSE);
  state->thread = std::thread([state, owned = std::move(owned)]() mutable {
    // Must come before the object is registered: GDBus delivers its calls to the context that is
    // the thread's default at that moment.
    g_main_context_push_thread_default(state->context);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // The lambdas capture nothing, so one static table serves every instance; the State arrives
    // through the data pointer.
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<State*>(data);
          const gchar* argument = nullptr;
          g_variant_get(parameters, "(&s)", &argument);
          if (std::string_view(method) == "RegisterStatusNotifierItem") {
            std::string path = argument;
            std::string service = sender;
            // An argument starting with "/" is an object path on the caller's connection: "/Foo"
            // from ":1.42" is stored as {":1.42", "/Foo"}. Otherwise it is a bus name with the
            // default path: "org.example.App" becomes {"org.example.App", "/StatusNotifierItem"}.
            if (!path.starts_with("/")) {
              service = path;
              path = "/StatusNotifierItem";
            }
            std::lock_guard lock(self->mutex);
            self->items.push_back({service, path});
          }
          // Both methods return nothing, but the caller still needs this reply to finish its call.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
            gpointer data) -> GVariant* {
          auto* self = static_cast<State*>(data);
          const std::string_view name = property;
          if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (name == "ProtocolVersion") return g_variant_new_int32(0);
          // The remaining property lists each item as service and path joined, such as
          // ":1.42/Foo".
          GVariantBuilder list;
          g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
          std::lock_guard lock(self->mutex);
          for (const auto& item : self->items) g_variant_builder_add(&list, "s", (item.service + item.path).c_str());
          return g_variant_builder_end(&list);
        },
        nullptr,
        {}};
    // The object is exported before the name is requested, so a client that sees the name appear
    // finds the object behind it.
    bool ok = bus && g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                       state, nullptr, nullptr) != 0;
    if (ok) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          -1, nullptr, nullptr);
      guint32 result = 0;
      if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      ok = result == 1;
    }
    g_dbus_node_info_unref(node);
    owned.set_value(ok);
    if (ok) g_main_loop_run(state->loop);
    if (bus) g_object_unref(bus);
    g_main_context_pop_thread_default(state->context);
  });
  if (!ready.get()) {
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // would terminate the process.
    state_->thread.join();
    throw std::runtime_error("cannot own org.kde.StatusNotifierWatcher");
  }
}

FakeTrayHost::~FakeTrayHost() {
  g_main_loop_quit(state_->loop);
  // The thread uses the loop and context until it ends, so both are released only after the join.
  if (state_->thread.joinable()) state_->thread.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

// Returns a copy in order of arrival; an item that registers twice appears twice, and one that
// exits stays listed.
std::vector<FakeTrayHost::Item> FakeTrayHost::items() const {
  std::lock_guard lock(state_->mutex);
  return state_->items;
}

}  // namespace zun::test
