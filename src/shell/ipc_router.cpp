#include "shell/ipc_router.hpp"

namespace zun {

void IpcRouter::route(IpcCall call, CommandReply reply) const {
  if (is_plugin_call(call.name)) {
    if (auto refusal = refuse_plugin_call(call.name, call.origin)) {
      reply(CommandOutcome::failure(std::move(*refusal)));
      return;
    }
    plugins_.call(call.name, call.origin.window, call.record, std::move(reply));
    return;
  }
  // Our own commands are open to both windows of our page.
  commands_(call.name, std::move(call.record), std::move(reply));
}

}  // namespace zun
