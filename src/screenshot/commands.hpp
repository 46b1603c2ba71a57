#pragma once
// capture_screenshot.
#include "commands/command_table.hpp"

namespace zun {

void register_screenshot_commands(CommandTable& table);

}  // namespace zun
