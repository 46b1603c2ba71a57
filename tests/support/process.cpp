/*
 * Runs a child program with its standard input, output and error on pipes, gathers what it writes
 * and reduces its end to one number. Output enters only through pump, which appends to out_ and
 * err_, so the readers return everything collected so far and not just the newest part. The exit
 * status is recorded once, when running() reaps the child, and wait_for_exit and terminate build
 * on that while they keep the pipes drained.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zun::test {
namespace {

// Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137, as shells report it.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(const ProcessOptions& options) {
  int in[2], out[2], err[2];
  // The originals close at execve, while the dup2 copies on 0, 1 and 2 stay open. Otherwise the
  // child would hold the write end of its own stdin and never see it end.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& extra : options.extra_env) {
    // The name keeps its "=": "HOME=/x" removes entries starting with "HOME=" and leaves
    // "HOMEPAGE=" alone.
    const auto name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    env.push_back(extra);
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (options.working_dir && ::chdir(options.working_dir->c_str()) != 0) ::_exit(126);
    std::vector<char*> argv, envp;
    for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
}

ChildProcess::~ChildProcess() {
  // A child that has already ended is reaped here, so the signal cannot reach another process that
  // took over its pid.
  if (running()) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
  }
  for (int fd : {stdin_fd_, stdout_fd_, stderr_fd_})
    if (fd >= 0) ::close(fd);
}

void ChildProcess::write_stdin(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(stdin_fd_, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void ChildProcess::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  // Marks the descriptor closed, so neither a second call nor the destructor closes a number that
  // may since belong to something else.
  stdin_fd_ = -1;
}

bool ChildProcess::running() {
  // A reaped child cannot be waited for again, so the stored status answers from then on.
  if (status_) return false;
  int raw = 0;
  const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) {
    status_ = decode_status(raw);
    return false;
  }
  return r == 0;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (running()) {
    // Draining while waiting keeps a child from blocking on a full pipe and so never exiting.
    pump(std::chrono::milliseconds(20), 0, "");
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
  }
  // Takes what was written between the last round and the exit.
  pump(std::chrono::milliseconds(0), 0, "");
  return status_;
}

void ChildProcess::terminate() {
  if (running()) {
    ::kill(pid_, SIGTERM);
    if (!wait_for_exit(std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      wait_for_exit(std::chrono::seconds(5));
    }
  }
}

// which: 0 both, 1 stdout, 2 stderr. Stops early when `until` shows up in the chosen stream.
void ChildProcess::pump(std::chrono::milliseconds deadline, int which, const std::string& until) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (true) {
    pollfd fds[2] = {{stdout_fd_, POLLIN, 0}, {stderr_fd_, POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without limit, so a passed deadline becomes 0.
    const int r = ::poll(fds, 2, static_cast<int>(std::max<long>(0, left.count())));
    if (r > 0) {
      char buffer[4096];
      bool any = false;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
          any = true;
        }
      }
      // Searches the whole collected text, so a word split over two reads is still found.
      if (!until.empty() && which != 0 && (which == 1 ? out_ : err_).find(until) != std::string::npos) return;
      if (any) continue;
    }
    if (std::chrono::steady_clock::now() >= end) return;
    if (r == 0) return;
    // Both streams hung up: wait out the deadline only if the caller waits for text.
    if (until.empty() || which == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ChildProcess::read_stdout(std::chrono::milliseconds deadline, const std::string& until) {
  pump(deadline, 1, until);
  return out_;
}

std::string ChildProcess::read_stderr(std::chrono::milliseconds deadline, const std::string& until) {
  pump(deadline, 2, until);
  return err_;
}

ProcessResult run_process(const ProcessOptions& options, std::chrono::milliseconds deadline, const std::string& input) {
  ChildProcess child(options);
  if (!input.empty()) child.write_stdin(input);
  // Ends the input, so a program that reads to the end of its stdin can finish.
  child.close_stdin();
  ProcessResult result;
  const auto status = child.wait_for_exit(deadline);
  if (!status) {
    result.timed_out = true;
    child.terminate();
  }
  child.read_stdout(std::chrono::milliseconds(50));
  // A run that timed out reports -1, whatever status terminate collected.
  result.status = status.value_or(-1);
  result.out = child.stdout_text();
  result.err = child.stderr_text();
  return result;
}

}  // namespace zun::test
