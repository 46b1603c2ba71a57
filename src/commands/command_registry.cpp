#include "commands/command_table.hpp"

namespace zun {

// Each module adds its commands here as its body lands.
CommandTable build_command_table() {
  CommandTable table;
  return table;
}

}  // namespace zun
