#pragma once
// The update check against the configured manifest address over HTTPS.
#include <string>

#include "common/command_outcome.hpp"

namespace zun {

// Starts the check on the main loop; `reply` gets null, an update record or
// the failure's text. Main thread only.
void check_for_update(std::string endpoint, std::string current_version, CommandReply reply);

}  // namespace zun
