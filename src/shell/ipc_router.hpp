#pragma once
// Where one call from the page goes: "plugin:" operations through the access
// policy, everything else to the command table.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/command_outcome.hpp"
#include "common/json.hpp"
#include "shell/access_policy.hpp"
#include "shell/plugin_operations.hpp"

namespace zun {

struct IpcCall {
  CallOrigin origin;
  std::string name;
  std::optional<Json> record;  // nullopt: the call carried a raw byte payload
};

// Where the program's own commands go: a name, its argument record (nullopt
// for a raw byte payload) and the reply to answer exactly once.
using CommandSink = std::function<void(const std::string& name, std::optional<Json> record, CommandReply reply)>;

class IpcRouter {
 public:
  IpcRouter(CommandSink commands, PluginOperations& plugins) : commands_(std::move(commands)), plugins_(plugins) {}

  // Answers exactly once, possibly later and from another thread.
  void route(IpcCall call, CommandReply reply) const;

 private:
  CommandSink commands_;
  PluginOperations& plugins_;
};

}  // namespace zun
