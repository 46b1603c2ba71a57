#include "app/desktop_app.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "agent_link/commands.hpp"
#include "fs_stream/file_chunks.hpp"
#include "fs_stream/page_path.hpp"
#include "fs_stream/page_writes.hpp"
#include "shell/app_config.hpp"
#include "shell/main_thread.hpp"
#include "tray/tray.hpp"
#include "windows/windows.hpp"

namespace zun {
namespace {

WebShellOptions with_program_hooks(WebShellOptions shell, CommandSink commands,
                                   std::function<void(const std::string&)> page_gone, const AppHandle* app,
                                   const std::shared_ptr<agent_link::LinkHub>& links) {
  shell.commands = std::move(commands);
  if (links) {
    for (auto& endpoint : agent_link::agent_link_endpoints(links)) shell.endpoints.push_back(std::move(endpoint));
  }
  shell.page_gone = std::move(page_gone);
  // The files read_file_chunk reads, under the same rule; the length is refused before the path is looked at.
  shell.file_slices = [app](std::string_view path, std::uint64_t offset, std::uint64_t length) {
    fs_stream::require_chunk_length(length);
    const auto file = fs_stream::resolve_page_file(path, app, fs_stream::PageAccess::read);
    return fs_stream::read_slice(file, offset, length).bytes;
  };
  // The slices write_file_chunk writes, through the same function.
  shell.file_writes = {.most_bytes = fs_stream::kMaxChunkBytes,
                       .write = [app](const FileWriteRequest& request, std::span<const std::uint8_t> data) {
                         return fs_stream::page_writes().write(
                             app, request.path,
                             {.offset = request.offset, .data = data, .truncate = request.truncate, .more = request.more});
                       }};
  return shell;
}

}  // namespace

DesktopApp::DesktopApp(DesktopAppOptions options)
    : paths_(options.shell.paths),
      audio_(std::move(options.audio)),
      links_(std::move(options.links)),
      commands_(std::move(options.commands)),
      injected_{.app = this, .audio = audio_.get()},
      dispatcher_(commands_, tasks_, injected_),
      shell_(with_program_hooks(
          std::move(options.shell),
          [this](const std::string& name, std::optional<Json> record, CommandReply reply) {
            dispatcher_.dispatch(name, std::move(record), std::move(reply));
          },
          [this](const std::string& label) {
            // The page that drove the audio engine is gone: never leave the microphone open.
            if (label == kMainWindow && audio_) audio_->stop_for_page_gone();
            // Its links go with it; a new page opens its own.
            if (label == kMainWindow && links_) links_->close_all();
          },
          this, links_)) {
  if (links_) {
    links_->attach([this](std::string payload_json) {
      shell_.emit_to(kMainWindow, agent_link::kLinkEvent, std::move(payload_json));
    });
  }
}

DesktopApp::~DesktopApp() {
  if (links_) links_->attach(nullptr);
}

void DesktopApp::emit_to(std::string_view window, std::string_view event, std::string payload_json) {
  shell_.emit_to(window, event, std::move(payload_json));
}

void DesktopApp::emit_when_listening(std::string_view window, std::string_view event, std::string payload_json) {
  shell_.emit_when_listening(window, event, std::move(payload_json));
}

void DesktopApp::post_to_main(std::function<void()> work) { post_to_main_thread(std::move(work)); }

WindowControl* DesktopApp::find_window(std::string_view label) { return shell_.find_window(label); }

std::vector<MonitorArea> DesktopApp::monitors() { return shell_.monitors(); }

void DesktopApp::install_tray() {
  tray_ = TrayIcon::install(kTrayId, kTrayTooltip, kApplicationSettings.default_icon_png, tray_menu(),
                            [this](const std::string& id) { on_tray_item(*this, id); });
}

void DesktopApp::set_tray_status(const std::string& line) {
  if (!tray_) return;
  tray_->set_item_text(kTrayStatusItem, line);
  tray_->set_tooltip(line);
}

void DesktopApp::finish_tasks() {
  tasks_.finish([] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  });
}

void DesktopApp::quit(int status) {
  // Whatever runs (a call, a transfer) ends here; the devices close first.
  if (audio_) audio_->stop_for_page_gone();
  tray_.reset();  // removes the icon's private folder
  // Gone from the screen at once, while what still runs finishes.
  for (const char* label : {kMainWindow, kQuickLauncherWindow}) {
    try {
      if (WindowControl* window = find_window(label)) window->hide();
    } catch (const std::exception&) {
    }
  }
  exit_status_ = status;
  // The loop returns to run_program, which lets the program go in order: the
  // worker threads finish their task and are joined before anything they
  // use is destroyed, where exit() would tear the process down under them.
  gtk_main_quit();
}

}  // namespace zun
