#pragma once
// Running an outside program from an argument vector (never through a shell)
// and collecting what it wrote: the one place in the core that starts a
// process.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace zun {

struct ChildProcess {
  // argv[0] without a slash is looked up in the PATH the child gets.
  std::vector<std::string> argv;
  // Set on top of our own environment for the child (PATH included).
  std::vector<std::pair<std::string, std::string>> environment;
  // Killed past this; nullopt waits for as long as it takes.
  std::optional<std::chrono::milliseconds> limit;
  // Each stream keeps at most this much; the rest is read and dropped.
  std::size_t output_cap = 1 << 20;
};

struct ChildOutput {
  std::string output;  // standard output
  std::string errors;  // standard error
};

class ChildError : public Error {
 public:
  enum class Kind { not_found, not_started, timed_out, failed };
  ChildError(Kind kind, const std::string& text, ChildOutput collected = {})
      : Error(text), kind_(kind), collected_(std::move(collected)) {}
  Kind kind() const { return kind_; }
  // What the child wrote before it failed or was stopped.
  const ChildOutput& collected() const { return collected_; }

 private:
  Kind kind_;
  ChildOutput collected_;
};

// Runs the child with standard input from /dev/null, reading its standard
// output and error together (a child flooding one never stalls on the other),
// and returns both once it exited with status 0. Throws ChildError: "<name>
// not found", "<name> could not be started", "<name> timed out", "<name>
// failed with status N" (or "ended by signal N").
ChildOutput run_child(const ChildProcess& child);

}  // namespace zun
