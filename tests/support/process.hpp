#pragma once
// Starting a child program for a test, feeding it and reading what it wrote.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zun::test {

struct ProcessOptions {
  std::vector<std::string> argv;             // argv[0] is the program path
  std::vector<std::string> extra_env;        // "NAME=value" added to this process's environment
  std::optional<std::string> working_dir;
};

class ChildProcess {
 public:
  explicit ChildProcess(const ProcessOptions& options);
  virtual ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void write_stdin(const std::string& text);
  void close_stdin();
  // Waits for the exit status; nullopt when the deadline passes first.
  std::optional<int> wait_for_exit(std::chrono::milliseconds deadline);
  bool running();
  void terminate();  // SIGTERM then reap
  // Reads what is available on stdout/stderr until the deadline or until `until` appears.
  std::string read_stdout(std::chrono::milliseconds deadline, const std::string& until = "");
  std::string read_stderr(std::chrono::milliseconds deadline, const std::string& until = "");
  // All output collected so far.
  const std::string& stdout_text() const { return out_; }
  const std::string& stderr_text() const { return err_; }

 private:
  void pump(std::chrono::milliseconds deadline, int which, const std::string& until);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::optional<int> status_;
  std::string out_;
  std::string err_;
};

// Runs to completion (or the deadline, then killed) and returns status and output.
struct ProcessResult {
  int status = -1;  // exit status, or 128+signal
  bool timed_out = false;
  std::string out;
  std::string err;
};
ProcessResult run_process(const ProcessOptions& options, std::chrono::milliseconds deadline,
                          const std::string& input = "");

}  // namespace zun::test
