// A seeded fuzz run of what the page's text goes through before any command
// body sees it: the JSON layer, the bridge message, the access policy, the
// command table and argument decoding. Fixed seed and count, so a failure
// repeats; ZUN_FUZZ_SEED picks another seed for exploring by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/command_registry.hpp"
#include "commands/command_table.hpp"
#include "commands/task_pool.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "shell/bridge_message.hpp"
#include "shell/event_listeners.hpp"
#include "shell/ipc_router.hpp"
#include "shell/plugin_operations.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_folder.hpp"

namespace zun {
namespace {

// The plain build runs the full count; the sanitizer build (unoptimised, ten
// times slower) a fifth of it with the same seed.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kInputs = 20'000;
#else
constexpr std::size_t kInputs = 100'000;
#endif
constexpr std::size_t kLargestMutated = 64 * 1024;
constexpr const char* kToken = "t";

// Commands whose bodies reach outside the test (the real keyring, screen
// capture tools, the notification service, local scripts, sound devices).
// Their arguments are still decoded through the shared CommandArgs below.
bool reaches_outside(const std::string& name) {
  for (const char* outside : {"keyring_set", "keyring_delete", "capture_screenshot", "desktop_notify",
                              "detect_local_hermes", "issue_local_hermes_ticket", "audio_loopback_test",
                              "audio_start", "audio_list_devices", "audio_select_devices"}) {
    if (name == outside) return true;
  }
  return false;
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The reproductions of past faults and one well-formed call of each kind.
std::vector<std::string> seed_corpus() {
  const std::string bridge = std::string(R"({"token":")") + kToken + R"(","cmd":)";
  return {
      // A payload nested 100,000 deep used to overflow the stack.
      bridge + R"("plugin:event|emit","args":{"event":"x","payload":)" + nested(100'000) + "}}",
      bridge + R"("echo","args":{"value":)" + nested(300) + "}}",
      R"({"event":"x","payload":)" + nested(255) + "}",
      // A NUL in a command name used to cut the error text.
      bridge + R"("nope\u0000x","args":{}})",
      bridge + R"("plugin:nope\u0000x"})",
      // Absolute and escaping paths, and a chunk one byte over the limit in length.
      bridge + R"("read_file_chunk","args":{"path":"/home/u/.ssh/id_ed25519","offset":0,"length":64}})",
      bridge + R"("write_file_chunk","args":{"path":"zun-agents/../x","offset":0,"dataBase64":"YQ==","truncate":true}})",
      bridge + R"("write_file_chunk","args":{"path":"zun-agents/d/f","offset":18446744073709551615,"dataBase64":"YQ==","truncate":true,"more":true}})",
      bridge + R"("read_file_chunk","args":{"path":"zun-archive/d/f","offset":-1,"length":8388609}})",
      bridge + R"("hash_file_sha256","args":{"path":"a%2E%2E/b"}})",
      bridge + R"("keyring_get","args":{"service":"zun","key":"zun.agent.secret.abc"}})",
      bridge + R"("update_tray_status","args":{"summary":[1,2,3]}})",
      bridge + R"("update_tray_status","args":{"summary":{"onlineCount":4294967296}}})",
      bridge + R"("audio_play_pcm24k","args":{"chunkId":"c","pcm16Base64":"AAA="}})",
      bridge + R"("audio_set_ptt","args":{"active":null}})",
      bridge + R"("save_artifact_file","args":{"defaultName":"a/b.txt","contentBase64":"!!"}})",
      bridge + R"("show_main_window","bytes":"AQID"})",
      bridge + R"("plugin:event|listen","args":{"event":"e","handler":1.5}})",
      bridge + R"("plugin:window|is_visible","args":{"label":"quick-launcher"}})",
      bridge + R"("plugin:shell|open","args":{"path":"https://example.invalid"}})",
      // Forged and malformed messages.
      R"({"token":"guess","cmd":"echo"})",
      R"({"token":["t"],"cmd":"echo"})",
      R"({"token":"t","cmd":"echo","args":"\ud800"})",
      "{\"token\":\"t\",\"cmd\":\"e\xff\xfe\"}",
      R"([1e400, -0, 1.5e-400, 18446744073709551616])",
      R"("unterminated)",
  };
}

class Mutator {
 public:
  Mutator(std::uint64_t seed, const std::vector<std::string>& command_names) : random_(seed) {
    for (const auto& name : command_names) values_.emplace_back(name);
  }

  // Mostly a change to one member of the parsed value (so the message keeps
  // reaching the commands), otherwise damage to the bytes.
  std::string mutate(std::string text) {
    if (below(10) < 7) {
      try {
        Json value = parse_json(text);
        for (int n = 1 + static_cast<int>(below(3)); n > 0; --n) mutate_value(value, 0);
        return dump_json(value);
      } catch (const Error&) {
      }
    }
    const int steps = 1 + static_cast<int>(below(4));
    for (int i = 0; i < steps; ++i) step(text);
    return text;
  }

  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

 private:
  Json awkward_value() { return values_[below(values_.size())]; }

  void mutate_value(Json& value, int depth) {
    const bool container = (value.is_object() || value.is_array()) && !value.empty();
    if (!container || depth > 6 || (depth > 0 && below(5) == 0)) {
      value = awkward_value();
      return;
    }
    if (value.is_array()) {
      auto& element = value[below(value.size())];
      if (below(6) == 0) {
        value.push_back(awkward_value());
      } else {
        mutate_value(element, depth + 1);
      }
      return;
    }
    static const std::vector<std::string> kKeys = {
        "path", "offset", "length", "dataBase64", "truncate", "more", "service", "key", "value", "summary", "event",
        "payload", "handler", "eventId", "label", "target", "chunkId", "pcm16Base64", "active", "muted", "defaultName",
        "contentBase64", "text", "args", "bytes", "cmd", "onlineCount", "unreadCount"};
    switch (below(6)) {
      case 0:
        value[kKeys[below(kKeys.size())]] = awkward_value();
        break;
      case 1:
        value.erase(std::next(value.begin(), static_cast<std::ptrdiff_t>(below(value.size()))).key());
        break;
      default:
        mutate_value(*std::next(value.begin(), static_cast<std::ptrdiff_t>(below(value.size()))), depth + 1);
        break;
    }
  }

  std::vector<Json> values_ = {
      nullptr, true, false, 0, -1, 1.5, -0.0, 18446744073709551615ULL, 4294967296ULL, 8388608, 8388609, "", "YQ==",
      "AAAA", "YQ", std::string("a\0b", 3), "zun-agents/d/f.bin", "zun-archive/d/x", "/etc/passwd", "..", "a/./b",
      "zun-agents//f", "main", "quick-launcher", std::string(1000, 'x'), Json::array({1, 2, 3}), Json::object(),
      Json::parse(R"({"onlineCount":1,"totalCount":2,"unreadCount":3})"), Json::parse(nested(12)),
      Json::parse(R"({"path":"zun-agents/p","offset":0,"dataBase64":"YWJj","truncate":true,"more":true})")};
 private:
  void step(std::string& text) {
    static const std::vector<std::string> kPieces = {
        "[", "]", "{", "}", "\"", "\\", ",", ":", "null", "true", "-1", "0", "1.5", "18446744073709551616",
        "\\u0000", "\\ud800", std::string(1, '\0'), "\xc3\x28", "\"more\":true", "\"truncate\":false",
        "\"path\":\"zun-agents/a\"", nested(40), "/", "..", "%2E",
    };
    const std::size_t at = below(text.size() + 1);
    switch (below(6)) {
      case 0:  // flip a bit
        if (!text.empty()) text[below(text.size())] ^= static_cast<char>(1u << below(8));
        break;
      case 1:  // insert a structural or awkward piece
        text.insert(at, kPieces[below(kPieces.size())]);
        break;
      case 2:  // cut a span out
        text.erase(at, below(16));
        break;
      case 3:  // repeat a span, which builds depth and length
        if (at < text.size()) {
          const std::string span = text.substr(at, 1 + below(8));
          for (std::size_t n = below(64); n > 0; --n) text.insert(at, span);
        }
        break;
      case 4:  // cut off the end
        text.resize(at);
        break;
      default:  // a random byte
        text.insert(at, 1, static_cast<char>(below(256)));
        break;
    }
  }

  std::mt19937_64 random_;
};

class QuietShell final : public ShellServices {
 public:
  void write_clipboard_text(const std::string&) override {}
  Json window_operation(std::string_view window, std::string_view) override {
    throw Error("missing window " + std::string(window));
  }
  void emit_event(std::string_view, std::string_view, std::string payload_json) override {
    // What reaches the page must be one JSON value.
    EXPECT_NO_THROW((void)parse_json(payload_json)) << payload_json.substr(0, 80);
  }
  void file_dialog(bool, const Json&, CommandReply reply) override { reply(CommandOutcome::ok("null")); }
  void check_for_update(CommandReply reply) override { reply(CommandOutcome::ok("null")); }
};

std::uint64_t fuzz_seed() {
  const char* chosen = std::getenv("ZUN_FUZZ_SEED");
  return chosen != nullptr ? std::strtoull(chosen, nullptr, 10) : 0x39'2026'1213ULL;
}

class CommandDecodingFuzz : public ::testing::Test {
 protected:
  CommandDecodingFuzz() {
    for (const auto& name : build_command_table().names()) {
      if (reaches_outside(name)) continue;
      safe_table_.add(*build_command_table().find(name));
      names_.push_back(name);
    }
    names_.push_back("plugin:event|emit");
    names_.push_back("plugin:event|listen");
  }

  // Every call gets exactly one answer: a JSON value or an error text that is
  // one whole C string.
  CommandReply checked_reply(const std::string& input) {
    calls_.fetch_add(1);
    auto once = std::make_shared<std::atomic<int>>(0);
    return [this, once, input](CommandOutcome outcome) {
      EXPECT_EQ(once->fetch_add(1), 0) << "answered twice: " << input.substr(0, 120);
      EXPECT_NE(outcome.value.has_value(), outcome.error.has_value());
      if (outcome.value) {
        succeeded_.fetch_add(1);
        EXPECT_NO_THROW((void)parse_json(*outcome.value)) << input.substr(0, 120);
      } else {
        EXPECT_EQ(outcome.error->find('\0'), std::string::npos) << *outcome.error;
      }
      answers_.fetch_add(1);
    };
  }

  void check_json_layer(const std::string& input) {
    Json value;
    try {
      value = parse_json(input);
    } catch (const Error&) {
      return;  // refused with a text: fine
    }
    const std::string dumped = dump_json(value);
    EXPECT_EQ(parse_json(dumped), value) << input.substr(0, 120);
    const std::string escaped = escaped_text(input);
    EXPECT_EQ(escaped.find('\0'), std::string::npos);
    EXPECT_EQ(parse_json("\"" + escaped + "\"").get<std::string>(), valid_utf8(input));
  }

  void check_argument_decoding(const std::string& input, Mutator& mutator) {
    Json record;
    try {
      record = parse_json(input);
    } catch (const Error&) {
      return;
    }
    const CommandArgs args("fuzzed", &record);
    for (const char* key : {"path", "offset", "length", "truncate", "more", "value", "summary"}) {
      const auto decoding = [&](auto decode) {
        try {
          decode();
        } catch (const Error& failure) {
          EXPECT_TRUE(std::string(failure.what()).starts_with(std::string("invalid args `") + key + "`"))
              << failure.what();
        }
      };
      decoding([&] { (void)args.optional<std::string>(key); });
      decoding([&] { (void)args.required<bool>(key); });
      decoding([&] { (void)args.optional<std::uint64_t>(key); });
      decoding([&] { (void)args.required<std::uint32_t>(key); });
    }
    // The same record (or its "args") as the arguments of a real command.
    if (const auto inner = record.find("args"); record.is_object() && inner != record.end()) record = Json(*inner);
    const std::string& name = names_[mutator.below(names_.size())];
    router_.route({.origin = {.window = "main", .embedded_page = true}, .name = name, .record = std::move(record)},
                  checked_reply(input));
  }

  // Whether the input became a call.
  bool check_bridge(const std::string& input) {
    auto decoded = decode_bridge_message(input, kToken, "main");
    if (auto* call = std::get_if<IpcCall>(&decoded)) {
      bridge_calls_.fetch_add(1);
      router_.route(std::move(*call), checked_reply(input));
      return true;
    }
    EXPECT_EQ(std::get<std::string>(decoded).find('\0'), std::string::npos);
    return false;
  }

  test::TempFolder root_;
  test::FakeAppHandle app_{root_ / "config", root_ / "data"};
  CommandTable safe_table_;
  std::vector<std::string> names_;
  TaskPool tasks_{2};
  CommandDispatcher dispatcher_{safe_table_, tasks_, Injected{.app = &app_, .audio = nullptr}};
  QuietShell shell_;
  EventListeners listeners_;
  PluginOperations plugins_{shell_, listeners_};
  IpcRouter router_{dispatcher_, plugins_};
  std::atomic<std::size_t> calls_{0};
  std::atomic<std::size_t> answers_{0};
  std::atomic<std::size_t> bridge_calls_{0};
  std::atomic<std::size_t> succeeded_{0};
};

TEST_F(CommandDecodingFuzz, EveryInputIsAnsweredOnceAndNothingCrashes) {
  const std::uint64_t seed = fuzz_seed();
  SCOPED_TRACE("ZUN_FUZZ_SEED=" + std::to_string(seed));
  Mutator mutator(seed, names_);
  const std::vector<std::string> corpus = seed_corpus();
  std::vector<std::string> pool(corpus.begin(), corpus.end());
  for (std::size_t i = 0; i < kInputs; ++i) {
    const std::string& parent = pool[mutator.below(pool.size())];
    // Seeds are fed as they are first; the huge reproduction is never copied about.
    const std::string input =
        i < corpus.size() ? corpus[i] : parent.size() > kLargestMutated ? corpus[1] : mutator.mutate(parent);
    check_json_layer(input);
    const bool became_call = check_bridge(input);
    check_argument_decoding(input, mutator);
    // Keep some inputs that still make calls, so mutations build on them.
    if (became_call && pool.size() < 512 && input.size() <= kLargestMutated && mutator.below(4) == 0) {
      pool.push_back(input);
    }
    if (::testing::Test::HasFailure()) break;
  }
  // Task commands answer from the pool's workers.
  for (int waited = 0; answers_.load() < calls_.load() && waited < 30'000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(answers_.load(), calls_.load());
  // The mutations must keep reaching the commands, not only the parser.
  EXPECT_GT(bridge_calls_.load(), kInputs / 20);
  EXPECT_GT(succeeded_.load(), kInputs / 50);
  std::printf("fuzz: %zu inputs, %zu calls (%zu through the bridge), %zu answered with a value\n", kInputs,
              calls_.load(), bridge_calls_.load(), succeeded_.load());
}

}  // namespace
}  // namespace zun
