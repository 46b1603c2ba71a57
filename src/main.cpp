// The program's entry: its help or version (or a refusal of the command line), the self-test report, or the desktop program.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/program.hpp"
#include "common/descriptor_limit.hpp"
#include "common/error.hpp"
#include "common/file_mask.hpp"
#include "common/json.hpp"
#include "diagnostics/diagnostics.hpp"
#include "keyring_store/keyring.hpp"

int main(int argc, char** argv) {
  zun::keep_new_files_private();
  zun::raise_descriptor_limit();
  // Arguments are bytes; only whole arguments equal to a switch count.
  const std::vector<std::string> arguments(argv, argv + argc);
  if (const auto answer = zun::command_line_answer(arguments)) return zun::give_command_line_answer(*answer);
  if (!zun::keyring_store::user_keyring_possessed()) {
    std::fputs("Zun Desktop: this session's keyring does not link the user keyring; secrets stay in the vault and "
               "their keyring copies are written through the session keyring\n",
               stderr);
  }
  if (zun::has_switch(arguments, "--self-test")) {
    // Never starts the shell, so it also runs beside a running instance.
    try {
      // Written as every answer is: a report that could not be written is a failure, said on the error stream.
      return zun::give_command_line_answer({.text = zun::dump_json(zun::diagnostics()) + "\n"});
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "self-test failed: %s\n", zun::error_text(failure).c_str());
      return 1;
    }
  }
  try {
    return zun::run_program(arguments, {});
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "Zun Desktop: %s\n", zun::error_text(failure).c_str());
    return 1;
  }
}
