#pragma once
// A status-notifier watcher with a registered host on the session bus, as a
// desktop's tray area would provide, recording the items that register.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zun::test {

class FakeTrayHost {
 public:
  FakeTrayHost();  // throws std::runtime_error when the name cannot be taken
  ~FakeTrayHost();
  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  struct Item {
    std::string service;  // the item's bus name
    std::string path;     // its object path
  };
  std::vector<Item> items() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace zun::test
