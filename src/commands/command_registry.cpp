#include "audio_bridge/audio_commands.hpp"
#include "commands/command_table.hpp"

namespace zun {

// Each module adds its commands here as its body lands.
CommandTable build_command_table() {
  CommandTable table;
  register_audio_commands(table);
  return table;
}

}  // namespace zun
