#include "screenshot/tool_runner.hpp"

#include <cstdio>

#include "common/child_process.hpp"

namespace zun::screenshot {

ToolOutcome ToolRunner::run(const std::vector<std::string>& argv, bool capture_output) const {
  ToolOutcome outcome;
  std::string errors;
  try {
    // The program is looked up in the given PATH only.
    ChildOutput ended = run_child({.argv = argv, .environment = {{"PATH", search_path_}}});
    outcome = {.started = true, .succeeded = true};
    if (capture_output) outcome.output = std::move(ended.output);
    errors = std::move(ended.errors);
  } catch (const ChildError& failure) {
    if (failure.kind() == ChildError::Kind::not_found || failure.kind() == ChildError::Kind::not_started) return {};
    outcome = {.started = true, .succeeded = false};
    errors = failure.collected().errors;
  }
  // A tool's complaints stay where they always went: the core's own error stream.
  if (!errors.empty()) std::fputs(errors.c_str(), stderr);
  return outcome;
}

}  // namespace zun::screenshot
