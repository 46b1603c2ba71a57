/*
 * Answers the command lines that ask for a text instead of a running program.
 * command_line_answer() only decides: it returns the text with its stream and exit status, or none
 * when the program should start. give_command_line_answer() does the writing and turns a failed
 * write into a failing status.
 */
#include "app/command_line.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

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

// A new option must be listed here too, or command_line_answer() refuses it with status 2.
constexpr std::array<std::string_view, 4> kKnownOptions = {"--toggle", "--self-test", "--help", "--version"};

// Anything else that looks like an option; links and other words stay positional.
std::optional<std::string_view> first_unknown_option(const std::vector<std::string>& argv) {
  for (std::size_t at = 1; at < argv.size(); ++at) {
    const std::string_view argument = argv[at];
    // The whole argument must match, so "--help=x" and a lone "-" count as unknown. The returned
    // view points into argv and holds only as long as argv does.
    if (argument.starts_with("-") && std::ranges::find(kKnownOptions, argument) == kKnownOptions.end()) return argument;
  }
  return std::nullopt;
}

}  // namespace

std::optional<CommandLineAnswer> command_line_answer(const std::vector<std::string>& argv) {
  if (has_switch(argv, "--self-test")) return std::nullopt;
  // Comes before the known options: "--help --bogus" gets the refusal, not the usage text.
  if (const auto unknown = first_unknown_option(argv)) {
    return CommandLineAnswer{.text = "zun-desktop: unknown option " + std::string(*unknown) +
                                     "\nTry 'zun-desktop --help' for the ways to start it.\n",
                             .on_error_stream = true,
                             .exit_status = 2};
  }
  if (has_switch(argv, "--help")) return CommandLineAnswer{.text = std::string(kUsage)};
  if (has_switch(argv, "--version")) {
    return CommandLineAnswer{
        .text = std::string(kApplicationSettings.product_name) + " " + std::string(kApplicationSettings.version) + "\n"};
  }
  return std::nullopt;
}

int give_command_line_answer(const CommandLineAnswer& answer) {
  std::FILE* stream = answer.on_error_stream ? stderr : stdout;
  // Cleared so that an older failure is not reported as the cause below.
  errno = 0;
  // fwrite may only fill the buffer; the flush makes a full disk show here, while the status can
  // still change.
  const bool written = std::fwrite(answer.text.data(), 1, answer.text.size(), stream) == answer.text.size() &&
                       std::fflush(stream) == 0 && std::ferror(stream) == 0;
  if (written) return answer.exit_status;
  const int cause = errno;
  // When standard error itself failed, there is nowhere left to report it.
  if (!answer.on_error_stream) {
    std::fprintf(stderr, "zun-desktop: cannot write to standard output: %s\n", cause != 0 ? std::strerror(cause) : "write failed");
  }
  // A refusal keeps its 2, while a help text that was not written whole turns 0 into 1.
  return answer.exit_status != 0 ? answer.exit_status : 1;
}

}  // namespace zun
