/*
 * Runs probe commands through CommandDispatcher and compares each answer with an exact JSON text
 * or the start of an error text. Every row of the case table goes through call(), which blocks
 * until the reply arrives, so sync and task commands are judged the same way. The probe table and
 * the task pool are static inside call() and shared by all rows, while each row gets its own
 * dispatcher and reply counter.
 */
#include <gtest/gtest.h>

#include <future>

#include "commands/command_table.hpp"
#include "commands/task_pool.hpp"

namespace zun {
namespace {

// A table of probe commands, one per argument kind the real commands use.
CommandTable probe_table() {
  CommandTable table;
  // Echoes the decoded values, so a row can see exactly what the decoder produced. An offset of
  // 18446744073709551615 has to come back with every digit, which would fail if it passed through
  // a double.
  table.add({"read_file_chunk", CommandRun::sync, [](const CommandArgs& a, const Injected&) -> JsonText {
               return Json{{"path", a.required<std::string>("path")},
                           {"offset", a.required<std::uint64_t>("offset")},
                           {"length", a.required<std::uint64_t>("length")}};
             }});
  // The decoded strings are dropped because only the throw matters: a null "value" has to be
  // refused by the third call, after the first two succeed.
  table.add({"keyring_set", CommandRun::sync, [](const CommandArgs& a, const Injected&) -> JsonText {
               a.required<std::string>("service");
               a.required<std::string>("key");
               a.required<std::string>("value");
               return {};
             }});
  // An absent key and an explicit null both give an empty optional, so {"inputId":null} comes back
  // as {"in":null,"out":null}.
  table.add({"audio_select_devices", CommandRun::sync, [](const CommandArgs& a, const Injected&) -> JsonText {
               const auto in = a.optional<std::string>("inputId");
               const auto out = a.optional<std::string>("outputId");
               return Json{{"in", in ? Json(*in) : Json()}, {"out", out ? Json(*out) : Json()}};
             }});
  table.add({"capture_screenshot", CommandRun::task, [](const CommandArgs& a, const Injected&) -> JsonText {
               return Json{{"mode", a.required<std::string>("mode")}};
             }});
  // Decoding comes before the throw, so "{}" answers the missing key error, and only a record with
  // defaultName gets as far as "disk full".
  table.add({"save_artifact_file", CommandRun::task, [](const CommandArgs& a, const Injected&) -> JsonText {
               a.required<std::string>("defaultName");
               throw Error("disk full");
             }});
  // An empty JsonText stands for a command without a result; its row expects the answer "null".
  table.add({"show_main_window", CommandRun::sync, [](const CommandArgs&, const Injected&) -> JsonText { return {}; }});
  return table;
}

// Dispatches one command and waits for its outcome. The reply lambda holds references to the
// locals here, which works because get() does not return before the reply has run. For task
// commands the reply can come from another thread.
CommandOutcome call(const std::string& name, std::optional<Json> record) {
  static const CommandTable table = probe_table();
  static TaskPool tasks(2);
  const CommandDispatcher dispatcher(table, tasks, {});
  std::promise<CommandOutcome> answer;
  int replies = 0;
  dispatcher.dispatch(name, std::move(record), [&](CommandOutcome outcome) {
    // Counted before set_value, whose hand-over to get() also makes this plain int visible to the
    // waiting thread.
    ++replies;
    answer.set_value(std::move(outcome));
  });
  auto outcome = answer.get_future().get();
  EXPECT_EQ(replies, 1);
  return outcome;
}

// Exactly one of the two expectations is set per row. A value is compared whole, an error only by
// its beginning, so the wording of a type error after the colon can change without breaking a row.
struct DecodeCase {
  const char* command;
  const char* record;  // nullptr: a raw byte payload
  const char* expected_value;
  const char* expected_error_prefix;
};

TEST(CommandDispatch, DecodesArgumentsOrAnswersTheArgumentErrorText) {
  // The offsets cover both sides of the unsigned 64-bit limit: 18446744073709551615 is accepted
  // and 18446744073709551616, one more, is refused. Expected values are compared as text, so their
  // keys must stand in sorted order without spaces.
  const DecodeCase cases[] = {
      {"read_file_chunk", R"({"path":"a","offset":5,"length":10,"extra":true})",
       R"({"length":10,"offset":5,"path":"a"})", nullptr},
      {"read_file_chunk", R"({"path":"a","offset":-1,"length":1})", nullptr,
       "invalid args `offset` for command `read_file_chunk`: "},
      {"read_file_chunk", R"({"path":"a","offset":1.5,"length":1})", nullptr,
       "invalid args `offset` for command `read_file_chunk`: "},
      {"read_file_chunk", R"({"path":"a","offset":"5","length":1})", nullptr,
       "invalid args `offset` for command `read_file_chunk`: "},
      {"read_file_chunk", R"({"path":"a","offset":18446744073709551616,"length":1})", nullptr,
       "invalid args `offset` for command `read_file_chunk`: "},
      {"read_file_chunk", R"({"path":"a","offset":18446744073709551615,"length":0})",
       R"({"length":0,"offset":18446744073709551615,"path":"a"})", nullptr},
      {"read_file_chunk", R"({"offset":1,"length":1})", nullptr,
       "invalid args `path` for command `read_file_chunk`: command read_file_chunk missing required key path"},
      {"read_file_chunk", nullptr, nullptr,
       "invalid args `path` for command `read_file_chunk`: command read_file_chunk expected a value for key path but "
       "the IPC call used a bytes payload"},
      {"keyring_set", R"({"service":"zun","key":"k","value":null})", nullptr,
       "invalid args `value` for command `keyring_set`: "},
      {"audio_select_devices", R"({"inputId":null})", R"({"in":null,"out":null})", nullptr},
      {"audio_select_devices", R"({"inputId":"hw:1"})", R"({"in":"hw:1","out":null})", nullptr},
      {"show_main_window", "{}", "null", nullptr},
      {"capture_screenshot", "{}", nullptr,
       "invalid args `mode` for command `capture_screenshot`: command capture_screenshot missing required key mode"},
      {"capture_screenshot", R"({"mode":"region"})", R"({"mode":"region"})", nullptr},
      {"no_such_command", "{}", nullptr, "Command no_such_command not found"},
      {"save_artifact_file", R"({"defaultName":"a.txt"})", nullptr, "disk full"},
      {"save_artifact_file", "{}", nullptr,
       "invalid args `defaultName` for command `save_artifact_file`: command save_artifact_file missing required key "
       "defaultName"},
  };
  for (const auto& c : cases) {
    // Left empty when the row has no record, which is how the dispatcher is told that the call
    // carried bytes instead of JSON.
    std::optional<Json> record;
    if (c.record) record = Json::parse(c.record);
    const auto outcome = call(c.command, record);
    if (c.expected_value) {
      // The streamed error is read only when the assertion fails, that is, when there is no value
      // and the error should be present.
      ASSERT_TRUE(outcome.value) << c.command << " " << (c.record ? c.record : "<bytes>") << ": " << *outcome.error;
      EXPECT_EQ(*outcome.value, c.expected_value);
    } else {
      ASSERT_TRUE(outcome.error) << c.command << " " << (c.record ? c.record : "<bytes>");
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(outcome.error->rfind(c.expected_error_prefix, 0), 0u) << *outcome.error;
    }
  }
}

}  // namespace
}  // namespace zun
