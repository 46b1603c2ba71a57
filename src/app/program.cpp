/*
 * Starts the program, runs the GTK loop and takes everything down again. The context is built
 * first, then the single-instance claim decides whether this process goes on; only then come GTK,
 * the folders, the commands and the windows. The setup hook runs once the windows exist, and later
 * launches reach them through the running pointer. After the loop, the key grabs end before the
 * tasks are finished, and the app is destroyed on return.
 */
#include "app/program.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "agent_link/commands.hpp"
#include "app/command_registry.hpp"
#include "app/desktop_app.hpp"
#include "app/hotkeys.hpp"
#include "common/error.hpp"
#include "common/file_mask.hpp"
#include "deep_link/deep_link.hpp"
#include "fs_stream/kept_files.hpp"
#include "shell/app_context.hpp"
#include "shell/app_paths.hpp"
#include "shell/single_instance.hpp"
#include "tray/tray.hpp"
#include "windows/windows.hpp"

namespace zun {
namespace {

// Builds the context on a thread with a stack of the size kContextThreadStack. A failure is
// handled inside that thread and ends the process with status 101, so the optional is filled
// whenever the last line is reached.
ApplicationContext build_context_on_its_thread(AssetSource assets) {
  std::optional<ApplicationContext> context;
  run_on_thread_with_stack(kContextThreadStack, [&] {
    try {
      context = build_application_context(std::move(assets));
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "Zun Desktop: cannot build the application context: %s\n", failure.what());
      std::exit(101);
    }
  });
  return std::move(*context);
}

// Decodes a PNG held in memory. The result is null when the loader cannot be made or the data does
// not decode, and run_program then passes a null icon on to the shell.
GObjectPtr<GdkPixbuf> load_icon(std::string_view png) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return nullptr;
  // Closing tells the loader that the data is complete, so a truncated image shows up as a failure
  // here and not as a half-filled picture.
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                                               nullptr) &&
                       gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written) return nullptr;
  // The loader owns the pixbuf it hands out; the extra reference keeps the picture alive after the
  // loader is released at return.
  return ref_object(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

template <class Step>
void ignoring_failure(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// Runs once the windows exist; a failing step never stops the next.
void run_setup_hook(DesktopApp& app, ProgramHotkeys& hotkeys, const std::vector<std::string>& argv) {
  // The tray is the one step here whose failure is printed by this function; the program goes on
  // without an icon.
  try {
    app.install_tray();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "Tray unavailable: %s\n", failure.what());
  }
  ignoring_failure([&] { restore_window_bounds(app); });
  hotkeys.attach(app);
  // The link is handled before the switch, so a launch with both opens the link and then toggles
  // the launcher.
  if (const auto link = link_argument(argv)) deep(app, *link);
  if (has_switch(argv, "--toggle")) ignoring_failure([&] { toggle_quick_launcher(app); });
}

// A later launch handed us its arguments.
void on_second_launch(DesktopApp& app, const std::vector<std::string>& argv) {
  if (const auto link = link_argument(argv)) deep(app, *link);
  if (has_switch(argv, "--toggle")) {
    // With --toggle the main window is not asked to show; a plain second launch, with or without a
    // link, brings it up.
    ignoring_failure([&] { toggle_quick_launcher(app); });
  } else {
    ignoring_failure([&] { show_main_window(app); });
  }
}

}  // namespace

bool has_switch(const std::vector<std::string>& argv, std::string_view name) {
  // Whole arguments are compared, so "--toggle=1" does not count as "--toggle".
  return std::ranges::find(argv, name) != argv.end();
}

int run_program(const std::vector<std::string>& argv, ProgramOptions options) {
  const ApplicationContext context = build_context_on_its_thread(std::move(options.assets));

  DesktopApp* running = nullptr;  // set once the windows exist; second launches arrive through the loop after that
  SingleInstance::Outcome outcome = SingleInstance::Outcome::separate;
  // The claim comes before GTK starts, so a launch that hands over its arguments returns 0 without
  // opening the display. The callback refers to the local running, and a launch arriving while
  // that is still null is dropped.
  const auto guard = SingleInstance::claim(
      options.identifier, argv,
      [&running](std::vector<std::string> second_argv, std::string) {
        if (running) on_second_launch(*running, second_argv);
      },
      outcome);
  if (outcome == SingleInstance::Outcome::handed_over) return 0;

  // gtk_init_check reports a missing display as false, where gtk_init would end the process, so
  // the failure can leave as an Error.
  if (!gtk_init_check(nullptr, nullptr)) throw Error("cannot open the display: GTK could not be initialised");

  const ApplicationSettings& settings = *context.settings;
  const AppPaths paths = app_paths_for(options.identifier);
  // Made before the web engine fills them; older versions left them readable by all.
  for (const auto& folder : {paths.config_dir, paths.data_dir, paths.cache_dir}) {
    // Each folder has its own try, so one that cannot be made is reported and the next is still
    // attempted.
    try {
      make_private_folder(folder);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "[Zun] %s\n", error_text(failure).c_str());
    }
  }
  // Only this instance writes there, and its page has not started yet.
  fs_stream::clean_kept_files(paths.data_dir);
  const GObjectPtr<GdkPixbuf> icon = load_icon(settings.default_icon_png);
  CommandTable commands = build_command_table();
  const auto hotkeys = std::make_shared<ProgramHotkeys>();
  // Commands must be added before the table is moved into the app below. The same hotkeys object
  // is attached later by the setup hook.
  register_hotkey_commands(commands, hotkeys);
  const auto links = std::make_shared<agent_link::LinkHub>();
  agent_link::register_agent_link_commands(commands, links);
  if (options.extra_commands) options.extra_commands(commands);
  // The shell receives the icon as a raw pointer, so the icon is declared earlier and therefore
  // outlives the app.
  DesktopApp app(DesktopAppOptions{
      .shell =
          {
              .paths = paths,
              .assets = context.assets,
              .csp = std::string(settings.csp),
              .windows = settings.windows,
              .start_url = options.start_url ? options.start_url
                                             : [](const WindowConfig& window) {
#ifdef ZUN_DEV_SERVER
                                                 // The start page maps to the bare server address and
                                                 // another page is appended to it: "index.html" adds
                                                 // nothing, "a.html" adds "a.html".
                                                 return std::string(kApplicationSettings.dev_url) +
                                                        std::string(window.url == "index.html" ? "" : window.url);
#else
                                                 return page_url(window.url);
#endif
                                               },
              .open_external = options.open_external ? options.open_external : open_with_system,
              .update_endpoint = settings.updater_endpoints.empty() ? std::string()
                                                                    : std::string(settings.updater_endpoints[0]),
              .version = std::string(settings.version),
              .icon = icon.get(),
              .mock_capture_devices = options.mock_capture_devices,
          },
      .commands = std::move(commands),
      .audio = make_audio_backend(),
      .links = links,
  });
  app.create_windows({
      .close_requested = [&app](const std::string& label) { on_window_close_requested(app, label); },
      .moved_or_resized = [&app](const std::string& label) { on_window_moved_or_resized(app, label); },
      .quit_requested = [&app] { quit_application(app); },
  });
  // Set only after create_windows, because on_second_launch works on those windows.
  running = &app;
  run_setup_hook(app, *hotkeys, argv);
  gtk_main();
  hotkeys->detach();  // its listeners post to the app, which goes next
  // In order: the tasks still running end and their workers are joined while
  // the windows and the command table they answer through still exist.
  app.finish_tasks();
  return app.exit_status();
}

}  // namespace zun
