#pragma once
// The update check against the configured manifest address over HTTPS.
#include <gio/gio.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "common/command_outcome.hpp"

namespace zun {

struct UpdateCheckLimits {
  // One deadline for the whole check, redirects and a slow body included.
  std::chrono::milliseconds deadline{30'000};
  // A manifest is a few hundred bytes of JSON; a larger answer is refused unread.
  std::size_t max_manifest_bytes = 1024 * 1024;
  int max_redirects = 5;
  // Whom the server's certificate must chain to; null means the system's trust store.
  GTlsDatabase* tls_database = nullptr;
};

// Starts the check on the main loop; `reply` gets null, an update record or
// the failure's text (one of a fixed set of sentences, never the network
// library's own words). Every address on the way, redirects included, must be
// https. Main thread only.
void check_for_update(std::string endpoint, std::string current_version, CommandReply reply,
                      const UpdateCheckLimits& limits = {});

}  // namespace zun
