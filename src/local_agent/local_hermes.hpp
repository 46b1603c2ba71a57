#pragma once
// Finding an agent host on this computer and asking its control script for a
// connection ticket.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace zun {

class CommandTable;

namespace local_hermes {

inline constexpr std::uint16_t kPort = 8790;
inline constexpr const char* kDirectUrl = "ws://127.0.0.1:8790";

// The control script under the home folder when it is a regular file.
std::optional<std::filesystem::path> script();

// {agentName, directUrl, found, port, source, zunctlPath}; never fails.
Json detect(std::chrono::milliseconds probe_limit = std::chrono::milliseconds(250));

// The first usable "zun://connect?" link in the script's output.
Json parse(std::string_view output);

struct ScriptRun {
  std::vector<std::string> argv;
  std::chrono::milliseconds limit = std::chrono::seconds(60);
  std::size_t output_cap = 1 << 20;
};
// Runs the script; {ok:false, error} or the parsed link.
Json issue_ticket(const ScriptRun& run);
std::vector<std::string> ticket_argv(const std::filesystem::path& script_path, bool direct_only);

}  // namespace local_hermes

void register_local_hermes_commands(CommandTable& table);

}  // namespace zun
