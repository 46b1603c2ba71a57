/*
 * Looks up a named command and turns its body's result or exception into a CommandOutcome.
 * dispatch answers an unknown name at once with a failure; otherwise it goes through
 * run_command_body, either directly or inside a queued task. An exception from a body stops in
 * run_command_body, so the caller still gets a reply with a failure text.
 */
#include "commands/command_table.hpp"

#include "commands/task_pool.hpp"
#include "common/error.hpp"

namespace zun {

void CommandTable::add(CommandSpec spec) {
  const std::string name = spec.name;
  commands_.insert_or_assign(name, std::move(spec));
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, spec] : commands_) out.push_back(name);
  return out;
}

CommandOutcome run_command_body(const CommandSpec& spec, const std::optional<Json>& record, const Injected& injected) {
  try {
    const CommandArgs args(spec.name, record ? &*record : nullptr);
    return CommandOutcome::ok(spec.body(args, injected).text());
  } catch (const std::exception& failure) {
    return CommandOutcome::failure(error_text(failure));
  } catch (...) {
    return CommandOutcome::failure("unknown failure");
  }
}

void CommandDispatcher::dispatch(const std::string& name, std::optional<Json> record, CommandReply reply) const {
  const CommandSpec* spec = table_.find(name);
  if (spec == nullptr) {
    reply(CommandOutcome::failure("Command " + escaped_text(name) + " not found"));
    return;
  }
  if (spec->run == CommandRun::sync) {
    reply(run_command_body(*spec, record, injected_));
    return;
  }
  // The task holds a pointer into the table but owns its record, injected values and reply,
  // because dispatch returns before the work runs. The table must outlive the queued tasks.
  tasks_.submit([spec, record = std::move(record), injected = injected_, reply = std::move(reply)] {
    reply(run_command_body(*spec, record, injected));
  });
}

}  // namespace zun
