#pragma once
// The helper process of the tests that drive the real program as a person
// would: it runs the agent double and reads what the program's windows show
// through the web engine's remote inspector (frontend/testing/programDriver.mjs).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/desktop.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {

inline std::string source_root() {
  const char* source = std::getenv("ZUN_SOURCE_DIR");
  return source ? source : ".";
}

// A text as a JavaScript string literal.
inline std::string js_text(const std::string& text) { return nlohmann::json(text).dump(); }

class Driver {
 public:
  using Json = nlohmann::json;

  Driver()
      : process_({.argv = {"/usr/bin/env", "node", source_root() + "/frontend/testing/programDriver.mjs"},
                  .working_dir = source_root() + "/frontend"}) {
    const auto ready = next_line(process_, "READY ", offset_, std::chrono::seconds(60));
    if (!ready) throw std::runtime_error("the driver did not start: " + process_.stderr_text());
    info_ = Json::parse(*ready);
  }
  ~Driver() {
    process_.close_stdin();
    process_.wait_for_exit(std::chrono::seconds(20));
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  std::string inspector() const { return info_["inspector"].get<std::string>(); }
  std::string control() const { return info_["control"].get<std::string>(); }

  // One request, one answer; a failure is an empty optional with its text kept.
  std::optional<Json> ask(const Json& request, std::chrono::milliseconds deadline = std::chrono::seconds(40)) {
    process_.write_stdin(request.dump() + "\n");
    while (true) {
      const auto line = next_line(process_, "", offset_, deadline);
      if (!line) {
        last_error_ = "no answer to " + request.dump() + "; stderr: " + process_.stderr_text();
        return std::nullopt;
      }
      if (line->starts_with("OK ")) return Json::parse(line->substr(3));
      if (line->starts_with("ERR ")) {
        last_error_ = line->substr(4);
        return std::nullopt;
      }
    }
  }
  const std::string& last_error() const { return last_error_; }

  // What the page's expression gives (a JSON value), or null when it cannot be read.
  Json read(const std::string& expression, const std::string& window = "main") {
    return ask({{"op", "eval"}, {"window", window}, {"expression", expression}}).value_or(Json());
  }
  bool shows(const std::string& expression, std::chrono::milliseconds deadline = std::chrono::seconds(20),
             const std::string& window = "main") {
    return eventually([&] { return read(expression, window) == true; }, deadline);
  }
  int last_seq() {
    const auto log = ask({{"op", "log"}});
    return log && !log->empty() ? log->back()["seq"].get<int>() : 0;
  }
  // The first frame of that type the agent received after `since`.
  std::optional<Json> wait_for(const std::string& type, int since, int timeout_ms = 20000) {
    return ask({{"op", "wait"}, {"t", type}, {"dir", "in"}, {"since", since}, {"timeoutMs", timeout_ms}});
  }

  // Every client socket of the double read at this many bytes a second (0: at full speed again), as a
  // host starved of CPU reads: what the program writes faster waits on its side.
  Json read_slowly(long bytes_per_second) {
    return control_call("POST", "/fault", {{"kind", "slow_reader"}, {"bytesPerSecond", bytes_per_second}});
  }

  // A control call of the double that the driver has no request for.
  // A call the double answers only when its work is done (a flood) takes as long as that work on a
  // busy machine: such a caller states its own deadline.
  Json control_call(const std::string& method, const std::string& path, const Json& body = Json(),
                    std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const TempFolder folder;
    const auto body_file = folder / "body.json";
    std::ofstream(body_file) << (body.is_null() ? "{}" : body.dump());
    std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-X", method, control() + path};
    if (method == "POST") {
      argv.insert(argv.end(), {"-H", "content-type: application/json", "--data-binary", "@" + body_file.string()});
    }
    const std::string answer = tool_output(argv, deadline);
    return answer.empty() ? Json() : Json::parse(answer, nullptr, false);
  }

 private:
  ChildProcess process_;
  std::size_t offset_ = 0;
  Json info_;
  std::string last_error_;
};

}  // namespace zun::test
