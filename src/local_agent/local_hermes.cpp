/*
 * Detects an agent host on this computer in two independent ways, by its control script under the
 * home folder and by a TCP connect to a loopback port, and asks that script for a connection
 * ticket. A ticket request looks the script up afresh, builds its argument list, runs it as a
 * child and scans the output for the first link that carries both a ticket and a server. A missing
 * script, a failed run or output with no such link comes back as JSON with "ok" false and a fixed
 * text. No state is kept between calls.
 */
#include "local_agent/local_hermes.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "commands/command_table.hpp"
#include "common/child_process.hpp"

namespace zun::local_hermes {
namespace {

constexpr const char* kNotFound = "zunctl not found";
constexpr const char* kFailed = "zunctl ticket failed";
constexpr const char* kNoTicket = "zunctl did not return a connection ticket";

Json failure(const char* text) { return Json{{"error", text}, {"ok", false}}; }

// The connect is non-blocking so that `limit` bounds the wait; a negative limit would make poll
// wait without end.
bool port_answers(std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd wait{fd, POLLOUT, 0};
    if (::poll(&wait, 1, static_cast<int>(limit.count())) == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      // Poll also wakes for a refused connection, so only a zero SO_ERROR proves that the port
      // answered.
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  ::close(fd);
  return connected;
}

// Invalid bytes become U+FFFD, because the character stepping in parse needs valid UTF-8.
std::string valid_text(std::string_view bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

bool ends_candidate(gunichar c) { return g_unichar_isspace(c) || c == '"' || c == '\'' || c == '<' || c == '>'; }

std::string form_decode(std::string text) {
  // Must come before the percent-decoding, or an escaped plus would turn into a space: "a+b%2Bc"
  // gives "a b+c".
  for (auto& c : text)
    if (c == '+') c = ' ';
  gchar* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  // A malformed escape such as "%zz" makes the decoder return null; the empty text then leads
  // parse to pass over a link whose ticket or server it was.
  std::string result = decoded ? decoded : "";
  g_free(decoded);
  return result;
}

// The query as form-encoded pairs; a repeated name keeps its last value.
std::map<std::string, std::string> query_of(const std::string& link) {
  std::map<std::string, std::string> values;
  const auto mark = link.find('?');
  if (mark == std::string::npos) return values;
  std::string query = link.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  std::size_t start = 0;
  // `end` is at most query.size(), so the last pair moves `start` past the size and ends the loop.
  // "a=1&&b" yields "a=1", an empty pair that is skipped, and "b" with an empty value.
  while (start <= query.size()) {
    const auto end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      values[form_decode(pair.substr(0, equals))] =
          equals == std::string::npos ? "" : form_decode(pair.substr(equals + 1));
    }
    start = end + 1;
  }
  return values;
}

}  // namespace

std::optional<std::filesystem::path> script() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  const std::filesystem::path path = std::filesystem::path(home) / ".hermes/plugins/zun-platform/zunctl.py";
  // Taking the error code keeps a filesystem error from throwing; it reads as no script.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;  // follows a symbolic link
  return path;
}

// When both signs are present the source is "zunctl", yet the port and direct URL are still filled
// in.
Json detect(std::chrono::milliseconds probe_limit) {
  const auto found_script = script();
  const bool port = port_answers(probe_limit);
  const bool path_is_text = found_script && g_utf8_validate(found_script->c_str(), -1, nullptr);
  return Json{{"agentName", nullptr},
              {"directUrl", port ? Json(kDirectUrl) : Json()},
              {"found", found_script || port},
              {"port", port ? Json(kPort) : Json()},
              {"source", found_script ? "zunctl" : port ? "port" : "none"},
              // A path that is not text cannot travel; it is reported as none.
              {"zunctlPath", path_is_text ? Json(found_script->string()) : Json()}};
}

Json parse(std::string_view output) {
  const std::string text = valid_text(output);
  const std::string_view marker = "zun://connect?";
  // Searching on from at + 1, not from the candidate's end, still finds a usable link that begins
  // inside a rejected one.
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    const char* begin = text.c_str() + at;
    const char* end = begin;
    while (*end) {
      if (ends_candidate(g_utf8_get_char(end))) break;
      end = g_utf8_next_char(end);
    }
    const std::string candidate(begin, end);
    if (!g_uri_is_valid(candidate.c_str(), G_URI_FLAGS_ENCODED, nullptr)) continue;
    const auto query = query_of(candidate);
    const auto ticket = query.find("ticket");
    const auto server = query.find("server");
    if (ticket == query.end() || server == query.end() || ticket->second.empty() || server->second.empty()) continue;
    const auto room = query.find("room");
    // The link keeps its percent escapes while the other fields are decoded; an absent room is
    // null, an empty one "".
    return Json{{"deeplink", candidate},
                {"ok", true},
                {"room", room == query.end() ? Json() : Json(room->second)},
                {"server", server->second},
                {"ticket", ticket->second}};
  }
  return failure(kNoTicket);
}

std::vector<std::string> ticket_argv(const std::filesystem::path& script_path, bool direct_only) {
  // Python gets the script as an argument, so the file needs no execute permission.
  std::vector<std::string> argv = {"python3", script_path.string(), "ticket"};
  if (direct_only) argv.emplace_back("--direct");
  return argv;
}

Json issue_ticket(const ScriptRun& run) {
  try {
    return parse(run_child({.argv = run.argv, .limit = run.limit, .output_cap = run.output_cap}).output);
  } catch (const ChildError&) {
    return failure(kFailed);
  }
}

}  // namespace zun::local_hermes

namespace zun {

void register_local_hermes_commands(CommandTable& table) {
  table.add({"detect_local_hermes", CommandRun::sync,
             [](const CommandArgs&, const Injected&) -> JsonText { return local_hermes::detect(); }});
  table.add({"issue_local_hermes_ticket", CommandRun::task, [](const CommandArgs& args, const Injected&) -> JsonText {
               const bool direct_only = args.required<bool>("directOnly");
               const auto path = local_hermes::script();
               if (!path) return Json{{"error", "zunctl not found"}, {"ok", false}};
               // The run keeps the ScriptRun defaults, a limit of 60 seconds and an output cap of
               // 1 MiB.
               return local_hermes::issue_ticket({.argv = local_hermes::ticket_argv(*path, direct_only)});
             }});
}

}  // namespace zun
