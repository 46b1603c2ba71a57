#pragma once
// Where one call from the page goes: "plugin:" operations through the access
// policy, everything else to the command table.
#include <optional>
#include <string>

#include "commands/command_table.hpp"
#include "shell/access_policy.hpp"
#include "shell/plugin_operations.hpp"

namespace zun {

struct IpcCall {
  CallOrigin origin;
  std::string name;
  std::optional<Json> record;  // nullopt: the call carried a raw byte payload
};

class IpcRouter {
 public:
  IpcRouter(const CommandDispatcher& commands, PluginOperations& plugins) : commands_(commands), plugins_(plugins) {}

  // Answers exactly once, possibly later and from another thread.
  void route(IpcCall call, CommandReply reply) const;

 private:
  const CommandDispatcher& commands_;
  PluginOperations& plugins_;
};

}  // namespace zun
