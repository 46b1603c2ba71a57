#pragma once
// The running program: the command table behind the page bridge, the audio
// backend and the tray icon, on top of the shell's windows. What command
// bodies ask of the program arrives here.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent_link/link_hub.hpp"
#include "audio_bridge/audio_backend.hpp"
#include "commands/app_handle.hpp"
#include "commands/command_table.hpp"
#include "commands/task_pool.hpp"
#include "shell/tray_icon.hpp"
#include "shell/web_shell.hpp"

namespace zun {

struct DesktopAppOptions {
  // The shell's `commands` and `page_gone` are the program's own and set here.
  WebShellOptions shell;
  CommandTable commands;
  std::unique_ptr<AudioBackend> audio;  // the one backend under the program's management
  std::shared_ptr<agent_link::LinkHub> links;  // the agents' links, whose news goes to the main window
};

class DesktopApp final : public AppHandle {
 public:
  explicit DesktopApp(DesktopAppOptions options);
  ~DesktopApp() override;
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Creates the windows, loads the page in each and shows the visible ones.
  void create_windows(WindowEventHandlers handlers) { shell_.create_windows(std::move(handlers)); }

  // The tray icon with the program's menu; throws zun::Error.
  void install_tray();

  // AppHandle
  std::filesystem::path config_dir() const override { return paths_.config_dir; }
  std::filesystem::path data_dir() const override { return paths_.data_dir; }
  std::filesystem::path state_dir() const override { return paths_.state_dir; }
  void emit_to(std::string_view window, std::string_view event, std::string payload_json) override;
  void emit_when_listening(std::string_view window, std::string_view event, std::string payload_json) override;
  void post_to_main(std::function<void()> work) override;
  WindowControl* find_window(std::string_view label) override;
  std::vector<MonitorArea> monitors() override;
  bool has_tray_icon() override { return tray_ != nullptr; }
  void set_tray_status(const std::string& line) override;
  void quit(int status) override;
  // Lets the worker threads finish, turning the main context meanwhile.
  void finish_tasks();
  // The status quit() asked for, read once the event loop has returned.
  int exit_status() const { return exit_status_; }

 private:
  AppPaths paths_;
  std::unique_ptr<AudioBackend> audio_;
  std::shared_ptr<agent_link::LinkHub> links_;
  TaskPool tasks_;
  CommandTable commands_;
  Injected injected_;
  CommandDispatcher dispatcher_;
  WebShell shell_;
  std::unique_ptr<TrayIcon> tray_;
  int exit_status_ = 0;
};

}  // namespace zun
