#pragma once
// The named commands the page may call, and how one call is answered.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/command_args.hpp"
#include "common/command_outcome.hpp"
#include "common/json.hpp"

namespace zun {

class AppHandle;
class AudioBackend;
class TaskPool;

enum class CommandRun { sync, task };

// Values the core supplies itself; never read from the page's record.
struct Injected {
  AppHandle* app = nullptr;
  AudioBackend* audio = nullptr;
};

// A body's value as JSON text: sorted objects and typed (ordered) records
// both serialise here, so each keeps its own key order.
class JsonText {
 public:
  JsonText() : text_("null") {}
  JsonText(const Json& value) : text_(dump_json(value)) {}          // NOLINT(google-explicit-constructor)
  JsonText(const OrderedJson& value) : text_(dump_json(value)) {}   // NOLINT(google-explicit-constructor)
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

using CommandBody = std::function<JsonText(const CommandArgs&, const Injected&)>;

struct CommandSpec {
  std::string name;
  CommandRun run = CommandRun::sync;
  CommandBody body;
};

class CommandTable {
 public:
  void add(CommandSpec spec);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// Answers one call exactly once: sync commands on the calling thread, task
// commands on the pool (which then answers from its worker).
class CommandDispatcher {
 public:
  CommandDispatcher(const CommandTable& table, TaskPool& tasks, Injected injected)
      : table_(table), tasks_(tasks), injected_(injected) {}

  // `record` is the parsed argument record, or nullopt for a raw byte payload.
  void dispatch(const std::string& name, std::optional<Json> record, CommandReply reply) const;
  // The same, so the dispatcher serves where a call sink is taken (the shell's router).
  void operator()(const std::string& name, std::optional<Json> record, CommandReply reply) const {
    dispatch(name, std::move(record), std::move(reply));
  }

 private:
  const CommandTable& table_;
  TaskPool& tasks_;
  Injected injected_;
};

// Runs one body and turns any failure into its text.
CommandOutcome run_command_body(const CommandSpec& spec, const std::optional<Json>& record, const Injected& injected);

}  // namespace zun
