#include "app/command_line.hpp"

#include "app/program.hpp"
#include "shell/app_config.hpp"

namespace zun {
namespace {

constexpr std::string_view kUsage =
    "Usage: zun-desktop [ARGUMENT]\n"
    "An end-to-end-encrypted workspace for AI agents.\n"
    "\n"
    "Without an argument it opens the main window, or raises the one already running.\n"
    "\n"
    "  zun://pair?...   a pairing link (or zun://connect?...) as the only argument: opens\n"
    "                   the pairing dialog with the link filled in, to be confirmed there\n"
    "  --toggle         shows or hides the quick launcher, also of the running program\n"
    "  --self-test      checks the keyring, file access and a local agent host and prints\n"
    "                   one line of JSON; exits with 0 when it passes\n"
    "  --help           prints this text\n"
    "  --version        prints the name and the version\n";

}  // namespace

std::optional<std::string> command_line_answer(const std::vector<std::string>& argv) {
  if (has_switch(argv, "--self-test")) return std::nullopt;
  if (has_switch(argv, "--help")) return std::string(kUsage);
  if (has_switch(argv, "--version")) {
    return std::string(kApplicationSettings.product_name) + " " + std::string(kApplicationSettings.version) + "\n";
  }
  return std::nullopt;
}

}  // namespace zun
