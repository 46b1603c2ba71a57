// Notifications against a private session bus (its own dbus-daemon) with a
// stand-in for the desktop's notification service that records each call.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.hpp"
#include "common/error.hpp"
#include "notifications/desktop_notify.hpp"

namespace zun {
namespace {

// One Notify call as the service saw it. approval_id stays empty when the hint is absent, and
// hint_count covers all hints, so an unexpected extra one shows up too.
struct Received {
  std::string app_name;
  std::string summary;
  std::string body;
  std::optional<std::string> approval_id;
  std::size_t hint_count = 0;
};

// GDBus checks incoming arguments against these types before on_call() runs, so they must agree
// with the format string used there to unpack them.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

// Runs on its own thread, connection and main context, so a blocking call
// from the test thread is served while it waits.
class FakeNotificationService {
 public:
  // Returns only once the service owns its name on the bus, so a test can send right away. The
  // wait also keeps the local promise alive while the thread uses it, and makes context_ and loop_
  // visible to the destructor.
  explicit FakeNotificationService(bool answers) : answers_(answers) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    started.get();
  }

  ~FakeNotificationService() {
    // The quit is queued on the service's own context instead of being called directly. The
    // constructor can return before the loop starts running, and a direct quit at that point would
    // be lost; a queued one takes effect once the loop runs.
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }

  std::vector<Received> received() {
    // Calls are recorded on the service thread, so the test gets a copy taken under the lock.
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void run(std::promise<void>& ready) {
    context_ = g_main_context_new();
    // Must come before the object is registered: GDBus delivers method calls to the context that
    // is the thread's default at registration.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // Opens a connection of its own rather than the shared session one, so the service and the
    // code under test are separate clients of the bus.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{&FakeNotificationService::on_call, nullptr, nullptr, {}};
    // Registered before the name is requested, so no caller can reach the name while the object is
    // still missing.
    const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                                           node->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.Notifications", 0U),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_variant_unref(owned);
    // The loop is not running yet, but a call that arrives now waits in the context until it is.
    ready.set_value();
    g_main_loop_run(loop_);
    // Each invocation must be answered once, because returning a value also releases it. This
    // happens after the loop has ended, too late to rescue a caller that already timed out.
    for (GDBusMethodInvocation* held : held_) {
      g_dbus_method_invocation_return_value(held, g_variant_new("(u)", 0U));
    }
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_node_info_unref(node);
    // Closing the connection gives the bus name up, so the next test on the same bus starts
    // without a service.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeNotificationService*>(self_ptr);
    const gchar* app = nullptr;
    guint32 replaces = 0;
    const gchar* icon = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 expire = 0;
    // The strings are borrowed from the parameters and stay valid only during this call, so the
    // record copies them. The actions iterator and the hints are owned here and released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &expire);
    Received record{app, summary, body, std::nullopt, g_variant_n_children(hints)};
    const gchar* approval = nullptr;
    // The id points into the hints, so it is copied before they are released.
    if (g_variant_lookup(hints, "approvalId", "&s", &approval)) record.approval_id = approval;
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    {
      std::lock_guard lock(self->mutex_);
      // Stored before the answer is sent, so once the caller's request returns, received() already
      // contains it.
      self->received_.push_back(std::move(record));
    }
    if (self->answers_) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7U));
    } else {
      // Needs no lock: held_ is used only on the service thread, here and at the end of run().
      self->held_.push_back(invocation);  // a hung service: never answers in time
    }
  }

  bool answers_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<Received> received_;
  std::vector<GDBusMethodInvocation*> held_;
};

// Runs the real desktop_notify command against one private bus shared by the suite. A test that
// needs a notification service creates it as a local object, so the name is free again when the
// test ends.
class DesktopNotify : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Starts the daemon and sets DBUS_SESSION_BUS_ADDRESS, which the fake service reads and later
    // session bus lookups follow.
    g_test_dbus_up(bus_);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // Registers the real command and runs its body directly on the test thread, without a dispatcher
  // or pool. The body blocks here while the fake service answers from its own thread.
  static CommandOutcome call(const char* record) {
    CommandTable table;
    register_notifications_commands(table);
    const CommandSpec* spec = table.find("desktop_notify");
    EXPECT_NE(spec, nullptr);
    return run_command_body(*spec, parse_json(record), {});
  }

  static GTestDBus* bus_;
};
GTestDBus* DesktopNotify::bus_ = nullptr;

// The title goes out as plain text, so its markup stays unchanged, while the five special
// characters in the body become entities. A null approvalId behaves like an absent one: neither
// adds a hint.
TEST_F(DesktopNotify, ShowsTitleAndEscapedBodyWithTheApprovalIdOnlyWhenGiven) {
  FakeNotificationService service(/*answers=*/true);
  EXPECT_EQ(call(R"({"title":"Агент","body":"готово"})").value, "null");
  EXPECT_EQ(call(R"({"title":"T","body":"a","approvalId":null})").value, "null");
  EXPECT_EQ(call(R"({"title":"<b>T</b>","body":"x < y & <a href='z'>","approvalId":"appr-1"})").value, "null");
  const auto received = service.received();
  ASSERT_EQ(received.size(), 3U);
  EXPECT_EQ(received[0].app_name, "Zun Desktop");
  EXPECT_EQ(received[0].summary, "Агент");
  EXPECT_EQ(received[0].body, "готово");
  EXPECT_EQ(received[0].hint_count, 0U);
  EXPECT_EQ(received[1].hint_count, 0U);
  EXPECT_EQ(received[2].summary, "<b>T</b>");
  EXPECT_EQ(received[2].body, "x &lt; y &amp; &lt;a href=&apos;z&apos;&gt;");
  EXPECT_EQ(received[2].approval_id, "appr-1");
  EXPECT_EQ(received[2].hint_count, 1U);
}

TEST_F(DesktopNotify, RefusesMissingOrMistypedArgumentsBeforeShowingAnything) {
  // A working service is present so that the empty record list at the end proves the arguments
  // were refused before anything was sent.
  FakeNotificationService service(/*answers=*/true);
  EXPECT_EQ(call(R"({"body":"b"})").error,
            "invalid args `title` for command `desktop_notify`: command desktop_notify missing required key title");
  EXPECT_EQ(call(R"({"title":"t"})").error,
            "invalid args `body` for command `desktop_notify`: command desktop_notify missing required key body");
  EXPECT_TRUE(call(R"({"title":"t","body":"b","approvalId":5})").error.value_or("").starts_with(
      "invalid args `approvalId` for command `desktop_notify`: "));
  EXPECT_TRUE(service.received().empty());
}

// No service is created here, so nobody owns the name and the bus itself reports the failure. The
// text shown to the user must not carry GDBus's own error prefix.
TEST_F(DesktopNotify, WithoutAServiceTheCallFailsWithATextInsteadOfHanging) {
  const auto outcome = call(R"({"title":"t","body":"b"})");
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_TRUE(outcome.error->starts_with("desktop notification failed: ")) << *outcome.error;
  EXPECT_EQ(outcome.error->find("GDBus.Error"), std::string::npos) << *outcome.error;
}

TEST_F(DesktopNotify, AHungServiceFailsAfterTheTimeOut) {
  FakeNotificationService service(/*answers=*/false);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  try {
    // Called directly instead of through the command, so the limit can be 200 ms.
    show_desktop_notification(bus, {.title = "t", .body = "b"}, std::chrono::milliseconds(200));
    ADD_FAILURE() << "a service that never answers must fail the call";
  } catch (const Error& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("desktop notification failed: ")) << error.what();
  }
  // Dropped before the suite ends because g_test_dbus_down() waits for the shared session
  // connection to be released.
  g_object_unref(bus);
  // The request did arrive, so the failure came from the missing answer and not from a failed
  // send.
  EXPECT_EQ(service.received().size(), 1U);
}

}  // namespace
}  // namespace zun
