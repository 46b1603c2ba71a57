#pragma once
// The program: builds the shell and runs its event loop with the application
// context on its own thread, the single-instance guard, the program's windows
// and commands, and decides where a link or a second launch goes.
#include <functional>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "shell/app_config.hpp"
#include "shell/page_scheme.hpp"

namespace zun {

struct ProgramOptions {
  std::string identifier{kApplicationSettings.identifier};
  AssetSource assets = embedded_page_assets();
  // Adds commands beside the program's own (test fixtures).
  std::function<void(CommandTable&)> extra_commands;
  // The address each window loads; by default its configured page.
  std::function<std::string(const WindowConfig&)> start_url;
  // Where new-window requests for web and mail links go.
  std::function<void(const std::string& uri)> open_external;
  bool mock_capture_devices = false;
};

// Returns the exit status when the process should end without an error (a
// second launch that handed over); throws zun::Error when the shell cannot be
// built or run.
int run_program(const std::vector<std::string>& argv, ProgramOptions options);

// Whether an argument equals the switch byte for byte (the program name included).
bool has_switch(const std::vector<std::string>& argv, std::string_view name);

}  // namespace zun
