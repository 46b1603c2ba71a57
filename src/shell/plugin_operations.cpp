/*
 * Answers the page's "plugin:" operations from a table of handlers that the constructor fills.
 * call looks up the name, runs the handler and sees that its outcome reaches the reply. Handlers
 * added with add_value return a value that is answered at once; those added with add pass the
 * reply to ShellServices, which may answer later. Both kinds may throw, and call turns that into a
 * failure. The services and listeners are held by reference and must outlive this object.
 */
#include "shell/plugin_operations.hpp"

#include "common/error.hpp"
#include "shell/app_config.hpp"

namespace zun {
namespace {

// The reference points into `args` and lasts only as long as it does. An absent member and one of
// another type give the same error; an empty string passes.
const std::string& text_member(const Json& args, const char* key) {
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) throw Error(std::string("missing text argument ") + key);
  return found->get_ref<const std::string&>();
}

// A negative number, a fraction or a number sent as text is refused like a missing one.
std::uint64_t handler_member(const Json& args, const char* key) {
  const auto found = args.find(key);
  if (found == args.end() || !found->is_number_unsigned()) throw Error(std::string("missing handler id ") + key);
  return found->get<std::uint64_t>();
}

// The operations that read or change a window's state through the window layer.
constexpr std::string_view kWindowOperations[] = {
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_decorated",
    "is_focused",     "is_maximized", "is_minimized", "is_resizable", "is_visible", "outer_position",
    "outer_size",     "scale_factor", "title",
};

}  // namespace

// Many handlers capture `this`, so the object must stay where it was built.
PluginOperations::PluginOperations(ShellServices& services, EventListeners& listeners)
    : services_(services), listeners_(listeners) {
  add_value("plugin:app|name", [](const auto&, const auto&) { return Json(kApplicationSettings.product_name); });
  add_value("plugin:app|version", [](const auto&, const auto&) { return Json(kApplicationSettings.version); });
  add_value("plugin:app|shell_version", [](const auto&, const auto&) { return Json(kApplicationSettings.version); });
  add_value("plugin:app|identifier", [](const auto&, const auto&) { return Json(kApplicationSettings.identifier); });
  add_value("plugin:app|supports_multiple_windows", [](const auto&, const auto&) { return Json(true); });

  add_value("plugin:event|listen", [this](const std::string& window, const Json& args) {
    const auto id = handler_member(args, "handler");
    listeners_.listen(window, text_member(args, "event"), id);
    // The page's own handler id doubles as the event id, which it later sends back as "eventId" to
    // unlisten.
    return Json(id);
  });
  add_value("plugin:event|unlisten", [this](const std::string& window, const Json& args) {
    listeners_.unlisten(window, handler_member(args, "eventId"));
    return Json();
  });
  add_value("plugin:event|emit", [this](const std::string&, const Json& args) {
    // The empty window name sends the event to every window; a missing payload goes out as null.
    services_.emit_event("", text_member(args, "event"), dump_json(args.value("payload", Json())));
    return Json();
  });
  add_value("plugin:event|emit_to", [this](const std::string&, const Json& args) {
    services_.emit_event(text_member(args, "target"), text_member(args, "event"),
                         dump_json(args.value("payload", Json())));
    return Json();
  });

  add_value("plugin:clipboard-manager|write_text", [this](const std::string&, const Json& args) {
    services_.write_clipboard_text(text_member(args, "text"));
    return Json();
  });
  add_value("plugin:resources|close", [](const auto&, const auto&) { return Json(); });

  for (const auto operation : kWindowOperations) {
    add_value("plugin:window|" + std::string(operation), [this, operation](const std::string& window, const Json& args) {
      const auto label = args.find("label");
      // Without a text "label" the operation applies to the window that asked.
      return services_.window_operation(label != args.end() && label->is_string() ? label->get<std::string>() : window,
                                        operation);
    });
  }

  add("plugin:dialog|open", [this](const std::string&, const Json& args, CommandReply& reply) {
    services_.file_dialog(false, args.value("options", Json::object()), std::move(reply));
  });
  add("plugin:dialog|save", [this](const std::string&, const Json& args, CommandReply& reply) {
    services_.file_dialog(true, args.value("options", Json::object()), std::move(reply));
  });

  add("plugin:preview|render", [this](const std::string&, const Json& args, CommandReply& reply) {
    // Called only for its check: a missing "html" throws here, before any drawing starts.
    text_member(args, "html");
    services_.render_preview(args, std::move(reply));
  });

  add("plugin:updater|check", [this](const std::string&, const Json&, CommandReply& reply) {
    services_.check_for_update(std::move(reply));
  });
  // Registered so that the page gets this explanation instead of the answer for an unknown
  // operation.
  for (const char* operation : {"download", "download_and_install", "install"}) {
    add_value(std::string("plugin:updater|") + operation, [](const auto&, const auto&) -> Json {
      throw Error("updates are not installed from inside the program; install the new version from its package");
    });
  }
}

void PluginOperations::add(std::string operation, Handler handler) {
  // A later handler under the same name replaces the earlier one.
  handlers_.insert_or_assign(std::move(operation), std::move(handler));
}

void PluginOperations::add_value(std::string operation, std::function<Json(const std::string&, const Json&)> body) {
  add(std::move(operation), [body = std::move(body)](const std::string& window, const Json& args, CommandReply& reply) {
    // The body finishes before the reply is used, so when it throws the reply is still unspent and
    // call can answer with the failure.
    reply(CommandOutcome::ok(dump_json(body(window, args))));
  });
}

void PluginOperations::call(const std::string& operation, const std::string& window, const std::optional<Json>& record,
                            CommandReply reply) {
  const auto found = handlers_.find(operation);
  if (found == handlers_.end()) {
    reply(CommandOutcome::failure("operation " + escaped_text(operation) + " is not available in this shell"));
    return;
  }
  // Static so that `args` can refer to it. An absent record or one that is no object becomes an
  // empty object, on which the handlers' lookups work.
  static const Json kEmpty = Json::object();
  const Json& args = record && record->is_object() ? *record : kEmpty;
  // The handler may hand the reply on; a failure before that answers here.
  auto pending = std::make_shared<CommandReply>(std::move(reply));
  try {
    CommandReply forward = [pending](CommandOutcome outcome) {
      // The reply is emptied before it runs, so a second answer, even one made from inside the
      // first, is dropped.
      if (*pending) std::exchange(*pending, nullptr)(std::move(outcome));
    };
    found->second(window, args, forward);
  } catch (const std::exception& failure) {
    // A handler that throws after it has answered finds the reply gone, and its error is not sent.
    if (*pending) std::exchange(*pending, nullptr)(CommandOutcome::failure(error_text(failure)));
  }
}

}  // namespace zun
