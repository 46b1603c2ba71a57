#pragma once
// What the program says about itself when asked on the command line: printed
// and done before anything looks for a display, a session bus or a keyring.
#include <optional>
#include <string>
#include <vector>

namespace zun {

// The text for "--help" (how to start the program) or "--version" (its name
// and version), "--help" first when both are given; none for any other
// command line, and none beside "--self-test", which runs whatever else is given.
std::optional<std::string> command_line_answer(const std::vector<std::string>& argv);

}  // namespace zun
