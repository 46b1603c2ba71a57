/*
 * Defines the tray menu, acts on its items and keeps its status line current. The page sends agent
 * counts through the update_tray_status command; they are parsed strictly, turned into one line of
 * text and given to the application. A chosen item reaches on_tray_item by its id. The exit item
 * and the quit_application command both end in quit_application, which saves the main window's
 * bounds before quitting.
 */
#include "tray/tray.hpp"

#include <array>
#include <set>

#include "commands/command_table.hpp"
#include "common/error.hpp"
#include "windows/windows.hpp"

namespace zun {
namespace {

// Accepts 0 to 4294967295: 4294967296 is an invalid value, while 3.5 or a string is an invalid
// type. Negatives are refused before the unsigned read, which would turn -1 into a huge number.
std::uint32_t count_value(const Json& value, const char* name) {
  if (!value.is_number_integer() && !value.is_number_unsigned()) {
    throw Error(std::string("invalid type: ") + describe_json_value(value) + ", expected u32 for " + name);
  }
  if (value.is_number_integer() && value.get<std::int64_t>() < 0) {
    throw Error("invalid value: " + describe_json_value(value) + ", expected u32 for " + name);
  }
  const auto number = value.get<std::uint64_t>();
  if (number > 0xFFFFFFFFu) throw Error("invalid value: " + describe_json_value(value) + ", expected u32 for " + name);
  return static_cast<std::uint32_t>(number);
}

}  // namespace

// on_tray_item compares against these ids, so a change here needs the same change there. The
// status item has no branch there.
std::vector<TrayMenuEntry> tray_menu() {
  return {
      {kTrayStatusItem, "Zun Desktop — нет агентов", false},
      {"main", "Открыть Zun", true},
      {"quick", "Быстрый запрос (Option/Alt+Space)", true},
      {"voice", "Живой голос", true},
      {"", "", true},
      {"exit", "Выход", true},
  };
}

TrayAgentSummary parse_tray_summary(const Json& value) {
  // This order is also the order of the array form and of the returned struct: [2, 5, 7] means 2
  // online, 5 in total and 7 unread.
  static constexpr std::array<const char*, 3> kFields = {"onlineCount", "totalCount", "unreadCount"};
  std::array<std::uint32_t, 3> counts{};
  if (value.is_array()) {
    if (value.size() != 3) {
      throw Error("invalid length " + std::to_string(value.size()) + ", expected struct TrayAgentSummary with 3 elements");
    }
    for (std::size_t i = 0; i < 3; ++i) counts[i] = count_value(value[i], kFields[i]);
  } else if (value.is_object()) {
    // A parsed object keeps one value per key; the page's JSON text cannot repeat one past the parser.
    for (std::size_t i = 0; i < 3; ++i) {
      const auto found = value.find(kFields[i]);
      if (found == value.end()) throw Error(std::string("missing field `") + kFields[i] + "`");
      counts[i] = count_value(*found, kFields[i]);
    }
  } else {
    throw Error("invalid type: " + describe_json_value(value) + ", expected struct TrayAgentSummary");
  }
  return {counts[0], counts[1], counts[2]};
}

// Counts of 2, 5 and 7 give "Zun Desktop — 2/5 онлайн · 7 непрочитанных".
std::string tray_status_line(const TrayAgentSummary& summary) {
  return "Zun Desktop — " + std::to_string(summary.online_count) + "/" + std::to_string(summary.total_count) +
         " онлайн · " + std::to_string(summary.unread_count) + " непрочитанных";
}

void on_tray_item(AppHandle& app, const std::string& id) {
  try {
    if (id == "quick") {
      toggle_quick_launcher(app);
    } else if (id == "voice") {
      // A window that cannot be raised must not stop the voice event below, so this failure is
      // caught on its own.
      try {
        show_main_window(app);
      } catch (const std::exception&) {
      }
      // Right after a start the page may not listen yet: the press waits for it
      // instead of going nowhere.
      app.emit_when_listening(kMainWindow, "zun://live-voice", "null");
    } else if (id == "main") {
      show_main_window(app);
    } else if (id == "exit") {
      quit_application(app);
    }
  } catch (const std::exception&) {
  }
}

void quit_application(AppHandle& app) {
  // A hidden or minimised window keeps the bounds written when it was last shown.
  try {
    if (WindowControl* main = app.find_window(kMainWindow); main && main->is_visible()) save_window_bounds(app);
  } catch (const std::exception&) {
  }
  // Outside the try, so a failed save of the bounds cannot keep the program running.
  app.quit(0);
}

void register_tray_commands(CommandTable& table) {
  table.add({"update_tray_status", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const Json& raw = args.raw("summary", true);
               TrayAgentSummary summary;
               try {
                 summary = parse_tray_summary(raw);
               } catch (const Error& failure) {
                 args.fail("summary", failure.what());
               }
               // The summary is parsed first, so bad input is reported even without an
               // application; a good one is then dropped quietly.
               if (injected.app) injected.app->set_tray_status(tray_status_line(summary));
               return {};
             }});
  // Only our own page reaches the command table. The exit runs from the event
  // loop, not inside the web view's message callback.
  table.add({"quit_application", CommandRun::sync, [](const CommandArgs&, const Injected& injected) -> JsonText {
               if (!injected.app) throw Error("no application handle");
               AppHandle* app = injected.app;
               // Captures the pointer itself, not the injected reference, which may be gone when
               // the posted task runs.
               app->post_to_main([app] { quit_application(*app); });
               return {};
             }});
}

}  // namespace zun
