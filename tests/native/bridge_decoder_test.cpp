// The page's messages are decoded off the calling thread, one after another,
// and handed back in the order they came, each exactly once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge_decoder.hpp"

namespace zun {
namespace {

constexpr const char* kToken = "t0k";

GCharPtr text_of(const std::string& text) { return GCharPtr(g_strdup(text.c_str())); }

std::string call_text(const std::string& command, std::size_t padding = 0) {
  return R"({"token":"t0k","cmd":")" + command + R"(","args":{"pad":")" + std::string(padding, 'A') + R"("}})";
}

// Stands in for the main loop: work posted from the decoder waits here until
// the test runs it, and records which thread posted it.
class PostedWork {
 public:
  BridgeDecoder::Deliver deliver() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
      posters_.push_back(std::this_thread::get_id());
      posted_.notify_all();
    };
  }
  // Runs posted work until `done` holds.
  void run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [this] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }
  std::vector<std::thread::id> posters() {
    std::lock_guard lock(mutex_);
    return posters_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread::id> posters_;
};

// What one handler saw: the command's name, or the refusal text.
std::string outcome_of(BridgeDecoder::Decoded& decoded) {
  if (auto* refusal = std::get_if<std::string>(&decoded)) return "refused: " + *refusal;
  return std::get<IpcCall>(decoded).name;
}

TEST(BridgeDecoder, HandsCallsBackInTheOrderSentAndNeverParsesOnTheCallingThread) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // A large message ahead of small ones must not be overtaken by them.
  const std::vector<Case> cases = {
      {call_text("write_file_chunk", 6 << 20), "write_file_chunk"},
      {call_text("second"), "second"},
      {R"({"token":"old","cmd":"x"})", std::string("refused: ") + kBridgeRefusal},
      {"not json", std::string("refused: ") + kBridgeRefusal},
      {call_text("third", 1 << 20), "third"},
      {call_text("fourth"), "fourth"},
  };
  PostedWork main_loop;
  std::vector<std::string> seen;
  {
    BridgeDecoder decoder("main", main_loop.deliver());
    for (const Case& c : cases) {
      decoder.decode(text_of(c.text), kToken, [&seen](BridgeDecoder::Decoded decoded) {
        seen.push_back(outcome_of(decoded));
      });
    }
    main_loop.run_until([&] { return seen.size() == cases.size(); });
  }
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(seen[i], cases[i].expected) << i;
  for (const auto& poster : main_loop.posters()) EXPECT_NE(poster, std::this_thread::get_id());
}

TEST(BridgeDecoder, AnswersEveryMessageOnceWhenDestroyedWithMessagesWaiting) {
  constexpr std::size_t kMessages = 8;
  PostedWork main_loop;
  std::vector<std::string> seen;
  {
    BridgeDecoder decoder("main", main_loop.deliver());
    for (std::size_t i = 0; i < kMessages; ++i) {
      decoder.decode(text_of(call_text("c" + std::to_string(i), 4 << 20)), kToken,
                     [&seen](BridgeDecoder::Decoded decoded) { seen.push_back(outcome_of(decoded)); });
    }
  }  // gone while most messages still wait to be decoded
  main_loop.run_until([&] { return seen.size() == kMessages; });
  ASSERT_EQ(seen.size(), kMessages);
  // Those decoded before the end come first, in order; the rest are refused.
  std::size_t decoded = 0;
  while (decoded < kMessages && seen[decoded] == "c" + std::to_string(decoded)) ++decoded;
  for (std::size_t i = decoded; i < kMessages; ++i) EXPECT_EQ(seen[i], std::string("refused: ") + kBridgeRefusal) << i;
}

}  // namespace
}  // namespace zun
