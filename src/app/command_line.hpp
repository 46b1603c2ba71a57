#pragma once
// What the program says about itself when asked on the command line: printed
// and done before anything looks for a display, a session bus or a keyring.
#include <optional>
#include <string>
#include <vector>

namespace zun {

struct CommandLineAnswer {
  std::string text;
  // A mistaken command line is answered on standard error.
  bool on_error_stream = false;
  int exit_status = 0;
};

// The text for "--help" (how to start the program) or "--version" (its name
// and version), "--help" first when both are given; a refusal for an option
// the program does not know; none for a command line that starts it, and none
// beside "--self-test", which runs whatever else is given.
std::optional<CommandLineAnswer> command_line_answer(const std::vector<std::string>& argv);

// Writes the answer where it belongs; the status to exit with, which is not 0
// when the text could not be written whole (a full disk, a closed pipe).
int give_command_line_answer(const CommandLineAnswer& answer);

}  // namespace zun
