/*
 * Builds the command table by passing one empty table through each module's registration function
 * and returning it filled. Nothing is kept between calls, so each call builds a fresh table, and a
 * module not called here adds no commands to it.
 */
#include "app/command_registry.hpp"

#include "audio_bridge/audio_commands.hpp"
#include "fs_stream/commands.hpp"
#include "keyring_store/commands.hpp"
#include "local_agent/local_hermes.hpp"
#include "notifications/desktop_notify.hpp"
#include "screenshot/commands.hpp"
#include "tray/tray.hpp"
#include "windows/windows.hpp"

namespace zun {

// Each module adds its commands here as its body lands.
CommandTable build_command_table() {
  CommandTable table;
  register_windows_commands(table);
  register_tray_commands(table);
  register_local_hermes_commands(table);
  register_notifications_commands(table);
  register_keyring_store_commands(table);
  register_fs_stream_commands(table);
  register_screenshot_commands(table);
  register_audio_commands(table);
  return table;
}

}  // namespace zun
