#pragma once
// An AppHandle for tests: given folders, events recorded, main-thread work run
// at once, and scripted answers for the save and open dialogs.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"

namespace zun::test {

class FakeAppHandle : public AppHandle {
 public:
  FakeAppHandle(std::filesystem::path config, std::filesystem::path data)
      : config_(std::move(config)), data_(std::move(data)) {}

  std::filesystem::path config_dir() const override { return config_; }
  std::filesystem::path data_dir() const override { return data_; }

  void emit_to(std::string_view window, std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events.push_back({std::string(window), std::string(event), std::move(payload_json)});
  }
  void post_to_main(std::function<void()> work) override { work(); }

  std::optional<std::filesystem::path> choose_save_path(std::string_view default_name) override {
    std::lock_guard lock(mutex_);
    proposed_names.emplace_back(default_name);
    return save_answer;
  }
  std::vector<std::filesystem::path> choose_open_paths(std::string_view title) override {
    std::lock_guard lock(mutex_);
    open_titles.emplace_back(title);
    return open_answer;
  }

  struct Event {
    std::string window, event, payload;
  };
  std::vector<Event> events;
  std::vector<std::string> proposed_names;
  std::optional<std::filesystem::path> save_answer;  // nullopt: the user cancels
  std::vector<std::string> open_titles;
  std::vector<std::filesystem::path> open_answer;  // empty: the user cancels

 private:
  std::mutex mutex_;
  std::filesystem::path config_;
  std::filesystem::path data_;
};

}  // namespace zun::test
