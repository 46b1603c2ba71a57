/*
 * Starts a program with its output and error streams on two pipes and gathers both until they
 * close or the time limit passes. run_child first builds the child's environment, because the
 * program is looked up in the PATH found there. After spawning, a single poll loop serves both
 * pipes, and the child is then reaped before the result is judged. Every failure after the start
 * carries the text collected so far inside the ChildError.
 */
#include "common/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "common/posix_file.hpp"

extern char** environ;

namespace zun {
namespace {

std::vector<std::string> child_environment(const ChildProcess& child) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : child.environment) {
      // Comparing the '=' as well keeps an override of "PATH" from dropping "PATHEXT=...".
      // Overridden entries are left out here and appended once after the loop, so a name does not
      // appear with both values.
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') replaced = true;
    }
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : child.environment) entries.push_back(name + "=" + value);
  return entries;
}

bool is_executable_file(const std::string& path) {
  // The regular-file test matters because directories usually have the execute bit too.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program as the child's own PATH finds it, so a caller's PATH decides
// which tools exist.
std::optional<std::string> resolve_program(const std::string& name, const std::vector<std::string>& environment) {
  if (name.empty()) return std::nullopt;
  // A name with a slash is taken as a path and skips the search.
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? std::optional(name) : std::nullopt;
  // Used only when the environment has no PATH entry.
  std::string_view search = "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& entry : environment) {
    if (entry.starts_with("PATH=")) search = std::string_view(entry).substr(5);
  }
  while (true) {
    const auto colon = search.find(':');
    const std::string_view folder = search.substr(0, colon);
    // An empty PATH element means the current directory: "/bin::/opt" tries /bin, then ".", then
    // /opt. Without a colon, substr takes the whole rest and the loop ends after that folder.
    const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    search.remove_prefix(colon + 1);
  }
}

std::pair<UniqueFd, UniqueFd> make_pipe() {
  int ends[2];
  // Close-on-exec keeps both ends out of other children started at the same time. The copies that
  // dup2 makes for this child do not inherit the flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw OsError(errno);
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Returns -1 when the child could not be started. The file actions run in the order added, so the
// pipe ends must be copied onto 1 and 2 before everything from 3 up is closed.
pid_t spawn(const std::string& path, const ChildProcess& child, const std::vector<std::string>& environment,
            int output, int errors) {
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), output, 1);
  posix_spawn_file_actions_adddup2(actions.get(), errors, 2);
  // Nothing else of ours (sockets, the display connection) reaches the child.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  // posix_spawn wants null-terminated arrays of char pointers. They point into the caller's
  // strings, which must stay unchanged until the call returns.
  std::vector<char*> argv;
  for (const auto& argument : child.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait, so it is retried; otherwise the child would stay unreaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

ChildOutput run_child(const ChildProcess& child) {
  const std::string name = child.argv.empty() ? std::string("(nothing)") : child.argv.front();
  const std::vector<std::string> environment = child_environment(child);
  const auto path = child.argv.empty() ? std::nullopt : resolve_program(child.argv.front(), environment);
  if (!path) throw ChildError(ChildError::Kind::not_found, name + " not found");

  std::pair<UniqueFd, UniqueFd> output_pipe;
  std::pair<UniqueFd, UniqueFd> error_pipe;
  try {
    output_pipe = make_pipe();
    error_pipe = make_pipe();
  } catch (const OsError&) {
    throw ChildError(ChildError::Kind::not_started, name + " could not be started");
  }
  const pid_t pid = spawn(*path, child, environment, output_pipe.second.get(), error_pipe.second.get());
  // Our copies of the write ends must go before reading starts. While one is open here, the pipe
  // never reports end of file and the loop below would not finish.
  output_pipe.second.reset();
  error_pipe.second.reset();
  if (pid < 0) throw ChildError(ChildError::Kind::not_started, name + " could not be started");

  ChildOutput result;
  std::array<std::string*, 2> sinks{&result.output, &result.errors};
  std::array<pollfd, 2> fds{{{output_pipe.first.get(), POLLIN, 0}, {error_pipe.first.get(), POLLIN, 0}}};
  // Fixed once, so the limit covers the whole reading phase rather than each poll.
  const auto deadline = child.limit ? std::optional(std::chrono::steady_clock::now() + *child.limit) : std::nullopt;
  bool timed_out = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    int wait_ms = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      // Less than one millisecond left is truncated to 0 and counts as timed out.
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    if (::poll(fds.data(), fds.size(), wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // POLLHUP is handled by reading too, because buffered data may remain after the child closed
      // its end; read returns 0 once that is gone.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // poll ignores negative descriptors, so this ends the stream while the other continues.
        // The UniqueFd still owns and closes the real one.
        fds[i].fd = -1;
        continue;
      }
      std::string& sink = *sinks[i];
      // Reading goes on past the cap so that the child never blocks on a full pipe. With a cap of
      // 5000, a second block of 4096 adds only 904 bytes.
      if (sink.size() < child.output_cap) {
        sink.append(buffer, std::min(static_cast<std::size_t>(n), child.output_cap - sink.size()));
      }
    }
  }
  // The kill comes before the wait, which would otherwise last until the child ended by itself.
  if (timed_out) ::kill(pid, SIGKILL);
  const int status = wait_for(pid);
  if (timed_out) throw ChildError(ChildError::Kind::timed_out, name + " timed out", std::move(result));
  // A signal death is tested first, since the exit status is meaningful only for a normal exit.
  if (WIFSIGNALED(status)) {
    throw ChildError(ChildError::Kind::failed, name + " ended by signal " + std::to_string(WTERMSIG(status)),
                     std::move(result));
  }
  if (WEXITSTATUS(status) != 0) {
    throw ChildError(ChildError::Kind::failed, name + " failed with status " + std::to_string(WEXITSTATUS(status)),
                     std::move(result));
  }
  return result;
}

}  // namespace zun
