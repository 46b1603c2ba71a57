#pragma once
// keyring_get, keyring_set and keyring_delete.
#include "commands/command_table.hpp"

namespace zun {

void register_keyring_store_commands(CommandTable& table);

}  // namespace zun
