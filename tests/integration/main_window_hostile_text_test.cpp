// Agent texts that are short to send and were long to lay out: emphasis with
// nowhere to wrap, one character under a hundred thousand accents, a quarter
// of a million fence lines, and direction overrides and isolates left open
// inside one another. Each used to hold the page for minutes,
// and again at every start while the agent's history held it. A person must
// be able to write to the agent two seconds after one arrives, and after a
// restart that brings it back. Keys go through xdotool; what the
// agent received is read from the double's frame log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/costly_texts.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

class HostileTextInWindow : public AgentTextWindow, public ::testing::WithParamInterface<CostlyText> {
 protected:
  // The agent says the text, and keeps it in the history it sends after a restart.
  void agent_says(const CostlyText& said) {
    ASSERT_TRUE(driver_->ask({{"op", "send"},
                              {"keep", true},
                              {"frame", {{"t", "msg"}, {"id", said.id}, {"role", "assistant"}, {"text", said.text}}}},
                             60s))
        << driver_->last_error();
  }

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
                         ::testing::ValuesIn(costly_texts()),
                         [](const ::testing::TestParamInfo<CostlyText>& named) { return named.param.id; });

}  // namespace
}  // namespace zun::test
