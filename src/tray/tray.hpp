#pragma once
// The tray icon's menu, its status line and what its items do; whether a
// tray host is there to show the icon at all.
#include <cstdint>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "common/json.hpp"
#include "shell/tray_icon.hpp"

namespace zun {

class CommandTable;

struct TrayAgentSummary {
  std::uint32_t online_count = 0;
  std::uint32_t total_count = 0;
  std::uint32_t unread_count = 0;
};

inline constexpr const char* kTrayId = "zun";
inline constexpr const char* kTrayTooltip = "Zun Desktop";
inline constexpr const char* kTrayStatusItem = "status";

// The menu, top to bottom.
std::vector<TrayMenuEntry> tray_menu();

// An object with onlineCount, totalCount and unreadCount (other members
// ignored, none repeated) or an array of exactly these three. Throws zun::Error.
TrayAgentSummary parse_tray_summary(const Json& value);
std::string tray_status_line(const TrayAgentSummary& summary);

// What the chosen menu item does; failures are never shown.
void on_tray_item(AppHandle& app, const std::string& id);

// The one way the program ends (the tray's exit, Ctrl+Q, the page's quit
// command): the main window's bounds are kept, a call or transfer ends, then
// the process exits with status 0.
void quit_application(AppHandle& app);

void register_tray_commands(CommandTable& table);

}  // namespace zun
