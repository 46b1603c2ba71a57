#pragma once
// Which modules' commands the program offers the page.
#include "commands/command_table.hpp"

namespace zun {

// The table of every command whose body is built, filled by each module's
// registration function.
CommandTable build_command_table();

}  // namespace zun
