// Agent texts that are short to send and were long to lay out: emphasis with
// nowhere to wrap, one character under a hundred thousand accents, and a
// quarter of a million fence lines. Each used to hold the page for minutes,
// and again at every start while the agent's history held it. A person must
// be able to write to the agent two seconds after one arrives, and after a
// restart that brings it back. Keys go through xdotool; what the
// agent received is read from the double's frame log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

struct CostlyText {
  std::string id;
  std::string text;
};
// Test names and failures name a text, never print it.
[[maybe_unused]] void PrintTo(const CostlyText& text, std::ostream* out) { *out << text.id; }

std::string repeated(const std::string& piece, int times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Long enough for a page that works and far too short for one that lays a
// costly text out for minutes.
constexpr int kReachesAgentMs = 10'000;

class HostileTextInWindow : public PairedWindow, public ::testing::WithParamInterface<CostlyText> {
 protected:
  // The agent says the text, and keeps it in the history it sends after a restart.
  void agent_says(const CostlyText& said) {
    ASSERT_TRUE(driver_->ask({{"op", "send"},
                              {"keep", true},
                              {"frame", {{"t", "msg"}, {"id", said.id}, {"role", "assistant"}, {"text", said.text}}}},
                             60s))
        << driver_->last_error();
  }

  // Types `text` where the focus is, sends it with Enter, and checks the agent
  // gets it in time.
  void person_writes(const std::string& text) {
    const int since = driver_->last_seq();
    type_text(text);
    keys({"Return"});
    const auto got = driver_->wait_for("msg", since, kReachesAgentMs);
    ASSERT_TRUE(got) << "the agent did not get \"" << text << "\": " << driver_->last_error();
    EXPECT_EQ((*got)["frame"].value("text", ""), text);
  }

  static std::string row(const std::string& id) { return "document.querySelector('[data-message-id=" + js_text(id) + "]')"; }
  static std::string shows_row(const std::string& id) { return row(id) + " !== null"; }

  // What the window built for the text: at most the page's budget of
  // elements and the bubble around them, and a few marks on a character.
  void expect_bounded_row(const std::string& id) {
    const Json elements = driver_->read(row(id) + "?.querySelectorAll('*').length ?? null");
    EXPECT_TRUE(elements.is_number_integer() && elements.get<int>() <= 1'100) << id << " built " << elements.dump();
    const Json marks = driver_->read("(" + row(id) + "?.textContent.match(/\\p{M}+/gu) ?? ['']).reduce((most, run) => Math.max(most, run.length), 0)");
    EXPECT_TRUE(marks.is_number_integer() && marks.get<int>() <= 4) << id << " draws " << marks.dump() << " marks on a character";
  }
};

TEST_P(HostileTextInWindow, APersonCanWriteTwoSecondsAfterItAndAfterARestartThatBringsItBack) {
  const CostlyText& said = GetParam();
  start_paired();
  ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-composer-textarea')"));
  ASSERT_NO_FATAL_FAILURE(agent_says(said));
  std::this_thread::sleep_for(2s);
  ASSERT_NO_FATAL_FAILURE(person_writes("first"));
  ASSERT_TRUE(driver_->shows(shows_row(said.id)));
  expect_bounded_row(said.id);

  // The history brings back the costly text, the reply and its echo.
  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-window')?.dataset.conversationLength === '3' && " + shows_row(said.id), 60s))
      << driver_->read("document.body.innerText.slice(0, 300)");
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(click(".zun-composer-textarea"));
  ASSERT_NO_FATAL_FAILURE(person_writes("second"));
  expect_bounded_row(said.id);

  // The text laid out at both widths, nothing reaching out of its bubble.
  for (const int width : {1280, 640}) {
    tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), std::to_string(width), "800"});
    ASSERT_TRUE(driver_->shows("innerWidth === " + std::to_string(width))) << driver_->read("innerWidth");
    EXPECT_EQ(driver_->read("[...document.querySelectorAll('.zun-msg-bubble')].filter((b) => b.scrollWidth > b.clientWidth + 1).length"), 0);
    screenshot("main-window-" + said.id + "-" + std::to_string(width) + ".png");
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileTextInWindow,
                         ::testing::Values(CostlyText{"emphasis", repeated("*_", 30'000)},
                                           CostlyText{"accents", "a" + repeated("\u0301", 100'000)},
                                           CostlyText{"fences", repeated("```\n", 250'000)}),
                         [](const ::testing::TestParamInfo<CostlyText>& named) { return named.param.id; });

}  // namespace
}  // namespace zun::test
