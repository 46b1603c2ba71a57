#include "shell/single_instance.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/error.hpp"
#include "shell/single_instance_bus.hpp"

namespace zun {
namespace {

using single_instance_bus::kInterface;
using single_instance_bus::kInterfaceXml;
using single_instance_bus::kObjectPath;
// A running instance answers at once; one that does not within this is hung.
constexpr int kHandOverTimeoutMs = 3000;

// Arguments travel as text; bytes that are not UTF-8 are replaced.
std::string as_text(const std::string& bytes) {
  GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return valid.get();
}

std::string working_directory() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? std::string() : as_text(path.string());
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier,
                                                      const std::vector<std::string>& argv,
                                                      SecondLaunch on_second_launch, Outcome& outcome) {
  auto self = std::make_unique<SingleInstance>();
  self->on_second_launch_ = std::move(on_second_launch);
  {
    GErrorOut error;
    self->connection_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!self->connection_) {
      outcome = Outcome::separate;
      return nullptr;
    }
  }
  g_dbus_connection_set_exit_on_close(self->connection_.get(), FALSE);
  const std::string bus_name = identifier + ".SingleInstance";

  // The object is in place before the name is taken, so a launch that sees
  // the name always finds the method.
  {
    GErrorOut error;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, error.out());
    static const GDBusInterfaceVTable kVTable = {&SingleInstance::on_method_call, nullptr, nullptr, {}};
    self->registration_ = g_dbus_connection_register_object(self->connection_.get(), kObjectPath,
                                                            node->interfaces[0], &kVTable, self.get(), nullptr,
                                                            error.out());
    g_dbus_node_info_unref(node);
    if (self->registration_ == 0) throw Error(error.message());
  }

  // Tried again after a hand-over that failed: the first instance may have
  // died with the call, and its name is free now.
  const auto take_name = [&]() -> std::optional<bool> {
    GErrorOut request_error;
    GVariant* reply = g_dbus_connection_call_sync(
        self->connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, request_error.out());
    if (!reply) return std::nullopt;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1 /* PRIMARY_OWNER */ || result == 4 /* ALREADY_OWNER */;
  };
  const std::optional<bool> owner = take_name();
  if (!owner) {
    outcome = Outcome::separate;
    return nullptr;
  }
  if (*owner) {
    outcome = Outcome::primary;
    return self;
  }

  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("as"));
  for (const auto& argument : argv) g_variant_builder_add(&arguments, "s", as_text(argument).c_str());
  const std::string cwd = working_directory();
  GErrorOut call_error;
  GVariant* answer = g_dbus_connection_call_sync(self->connection_.get(), bus_name.c_str(), kObjectPath, kInterface,
                                                 "ExecuteCallback", g_variant_new("(ass)", &arguments, cwd.c_str()),
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, kHandOverTimeoutMs, nullptr,
                                                 call_error.out());
  if (answer) {
    g_variant_unref(answer);
    outcome = Outcome::handed_over;
    return nullptr;
  }
  if (take_name().value_or(false)) {
    outcome = Outcome::primary;
    return self;
  }
  // The name stays with a process that does not take launches (not ours, or hung).
  std::fprintf(stderr, "Zun Desktop: %s is held by a process that did not take this launch (%s); running as a separate instance\n",
               bus_name.c_str(), call_error.message().c_str());
  outcome = Outcome::separate;
  return nullptr;
}

SingleInstance::~SingleInstance() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_.get(), registration_);
}

void SingleInstance::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_pointer) {
  auto* self = static_cast<SingleInstance*>(self_pointer);
  if (std::string_view(method) != "ExecuteCallback") {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
    return;
  }
  GVariantIter* iter = nullptr;
  const gchar* cwd = nullptr;
  g_variant_get(parameters, "(as&s)", &iter, &cwd);
  std::vector<std::string> argv;
  const gchar* argument = nullptr;
  while (g_variant_iter_next(iter, "&s", &argument)) argv.emplace_back(argument);
  g_variant_iter_free(iter);
  std::string directory(cwd ? cwd : "");
  // Answer first: the second process ends as soon as it has handed over.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (self->on_second_launch_) self->on_second_launch_(std::move(argv), std::move(directory));
}

}  // namespace zun
