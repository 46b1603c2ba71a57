#pragma once
// How one call from the page is answered, shared by the command table and the
// shell's own operations.
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zun {

// Exactly one of value (JSON text) or error (display text).
struct CommandOutcome {
  std::optional<std::string> value;
  std::optional<std::string> error;
  static CommandOutcome ok(std::string json) { return {std::move(json), std::nullopt}; }
  static CommandOutcome failure(std::string text) { return {std::nullopt, std::move(text)}; }
};

using CommandReply = std::function<void(CommandOutcome)>;

}  // namespace zun
