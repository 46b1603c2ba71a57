#pragma once
// Running an outside program found on a search path, from an argument vector
// (never through a shell), and waiting for it to end.
#include <string>
#include <vector>

namespace zun::screenshot {

struct ToolOutcome {
  bool started = false;    // false: not installed, not executable, or no process
  bool succeeded = false;  // ended with exit status 0
  std::string output;      // standard output, when asked for
};

class ToolRunner {
 public:
  // `search_path` is a PATH value; the rest of the environment is inherited.
  explicit ToolRunner(std::string search_path) : search_path_(std::move(search_path)) {}

  ToolOutcome run(const std::vector<std::string>& argv, bool capture_output = false) const;

 private:
  std::string search_path_;
};

}  // namespace zun::screenshot
