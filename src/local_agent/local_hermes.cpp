#include "local_hermes.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "commands/command_table.hpp"

extern char** environ;

namespace zun::local_hermes {
namespace {

constexpr const char* kNotFound = "zunctl not found";
constexpr const char* kFailed = "zunctl ticket failed";
constexpr const char* kNoTicket = "zunctl did not return a connection ticket";

Json failure(const char* text) { return Json{{"error", text}, {"ok", false}}; }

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
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  ::close(fd);
  return connected;
}

std::string valid_text(std::string_view bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

bool ends_candidate(gunichar c) { return g_unichar_isspace(c) || c == '"' || c == '\'' || c == '<' || c == '>'; }

std::string form_decode(std::string text) {
  for (auto& c : text)
    if (c == '+') c = ' ';
  gchar* decoded = g_uri_unescape_string(text.c_str(), nullptr);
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
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;  // follows a symbolic link
  return path;
}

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
    return Json{{"deeplink", candidate},
                {"ok", true},
                {"room", room == query.end() ? Json() : Json(room->second)},
                {"server", server->second},
                {"ticket", ticket->second}};
  }
  return failure(kNoTicket);
}

std::vector<std::string> ticket_argv(const std::filesystem::path& script_path, bool direct_only) {
  std::vector<std::string> argv = {"python3", script_path.string(), "ticket"};
  if (direct_only) argv.emplace_back("--direct");
  return argv;
}

Json issue_ticket(const ScriptRun& run) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return failure(kFailed);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return failure(kFailed);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  for (const auto& argument : run.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return failure(kFailed);
  }
  // Both pipes are drained together so a chatty error stream cannot stall the script.
  std::string output;
  bool timed_out = false;
  const auto deadline = std::chrono::steady_clock::now() + run.limit;
  std::array<pollfd, 2> fds{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      } else if (i == 0 && output.size() < run.output_cap) {
        output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), run.output_cap - output.size()));
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  if (timed_out) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return failure(kFailed);
  return parse(output);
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
               return local_hermes::issue_ticket({.argv = local_hermes::ticket_argv(*path, direct_only)});
             }});
}

}  // namespace zun
