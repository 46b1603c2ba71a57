// Where else an agent's costly text is shown: opened whole in the inspector
// (its markdown preview, then its lines on the code tab), and found many times
// over by the find bar. Each used to hold the page long after the stream
// itself had learnt to show such a text cheaply. A person must be able to
// write to the agent two seconds later. Keys and clicks go through xdotool;
// what the agent received is read from the double's frame log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/costly_texts.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

class CostlyTextElsewhere : public AgentTextWindow {
 protected:
  void agent_says(const std::string& id, const std::string& text) {
    ASSERT_TRUE(driver_->ask({{"op", "send"}, {"frame", {{"t", "msg"}, {"id", id}, {"role", "assistant"}, {"text", text}}}}, 60s))
        << driver_->last_error();
    ASSERT_TRUE(driver_->shows(row(id) + " !== null", 60s)) << driver_->read("document.body.innerText.slice(0, 300)");
  }

  // Two seconds after the last step the person clicks into the composer,
  // types `text` and sends it with Enter; the agent must get it in time.
  void person_writes_soon_after(const std::string& text) {
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(click(".zun-composer-textarea"));
    person_writes(text);
  }

  static std::string button(const std::string& selector, const std::string& label) {
    return "[...document.querySelectorAll(" + js_text(selector) + ")].find((b) => b.textContent.trim() === " + js_text(label) + ")";
  }

  // A right click in the middle of the message's bubble, as a person opens its menu.
  void open_menu_of(const std::string& id) {
    // The bubble of a long text is taller than the stream: its top is brought into view.
    const Json at = driver_->read("(() => { const b = " + row(id) + ".querySelector('.zun-msg-bubble'); b.scrollIntoView({block: 'start'});"
                                  " const r = b.getBoundingClientRect();"
                                  " return [Math.round(r.x + Math.min(r.width / 2, 80)), Math.round(Math.max(r.y, 0) + Math.min(r.height / 2, 30))]; })()");
    ASSERT_TRUE(at.is_array()) << at.dump();
    const std::string window = find_window_id(kMainTitle);
    tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", window});
    tool_output({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(at[0].get<int>()), std::to_string(at[1].get<int>()),
                 "click", "3"});
    ASSERT_TRUE(driver_->shows("document.querySelector('.zun-context-menu') !== null")) << driver_->last_error();
  }

  // What the inspector built: at most the budget of one message and the
  // panel around it, and a few marks on a character.
  void expect_bounded_inspector(const std::string& what) {
    const std::string panel = "document.querySelector('.zun-ins-root')";
    const Json elements = driver_->read(panel + "?.querySelectorAll('*').length ?? null");
    EXPECT_TRUE(elements.is_number_integer() && elements.get<int>() <= 1'200) << what << " built " << elements.dump();
    const Json marks =
        driver_->read("(" + panel + "?.textContent.match(/\\p{M}+/gu) ?? ['']).reduce((most, run) => Math.max(most, run.length), 0)");
    EXPECT_TRUE(marks.is_number_integer() && marks.get<int>() <= 4) << what << " draws " << marks.dump() << " marks on a character";
  }

  void screenshots(const std::string& name) {
    for (const int width : {1280, 640}) {
      tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), std::to_string(width), "800"});
      ASSERT_TRUE(driver_->shows("innerWidth === " + std::to_string(width))) << driver_->read("innerWidth");
      screenshot("main-window-" + name + "-" + std::to_string(width) + ".png");
    }
  }
};

class CostlyTextInInspector : public CostlyTextElsewhere, public ::testing::WithParamInterface<CostlyText> {};

TEST_P(CostlyTextInInspector, APersonCanWriteTwoSecondsAfterOpeningItAndAfterTurningToItsLines) {
  const CostlyText& said = GetParam();
  start_paired();
  ASSERT_NO_FATAL_FAILURE(agent_says(said.id, said.text));

  ASSERT_NO_FATAL_FAILURE(open_menu_of(said.id));
  ASSERT_TRUE(click_on(button(".zun-context-item", "Открыть в инспекторе")));
  ASSERT_NO_FATAL_FAILURE(person_writes_soon_after("preview"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-md-preview') !== null")) << driver_->read("document.body.innerText.slice(0, 300)");
  expect_bounded_inspector(said.id + " as a document");

  ASSERT_TRUE(click_on(button(".zun-ins-tab", "Код и Diff")));
  ASSERT_NO_FATAL_FAILURE(person_writes_soon_after("lines"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-code-lines') !== null")) << driver_->read("document.body.innerText.slice(0, 300)");
  expect_bounded_inspector(said.id + " as lines");
  // Every line stays in what is shown, past the budget as plain text.
  EXPECT_EQ(driver_->read("document.querySelector('.zun-ins-code-lines').textContent.includes(" + js_text("```\n```") + ")"),
            said.id == "fences");
  screenshots("inspector-" + said.id);
}

INSTANTIATE_TEST_SUITE_P(Texts, CostlyTextInInspector,
                         ::testing::ValuesIn(costly_texts()),
                         [](const ::testing::TestParamInfo<CostlyText>& named) { return named.param.id; });

// A word found tens of thousands of times in one message: the find bar counts
// every hit while the message marks only the first of them.
TEST_F(CostlyTextElsewhere, AQueryFoundThousandsOfTimesInOneMessageIsCountedWhole) {
  start_paired();
  ASSERT_NO_FATAL_FAILURE(agent_says("many", repeated("ab ", 20'000)));
  keys({"ctrl+f"});
  ASSERT_TRUE(driver_->shows("document.activeElement?.closest('.zun-search-bar') !== null")) << driver_->last_error();
  type_text("ab");
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-search-count')?.textContent === '1 / 20000'"))
      << driver_->read("document.querySelector('.zun-search-count')?.textContent ?? null");
  const Json marked = driver_->read(row("many") + ".querySelectorAll('mark').length");
  EXPECT_TRUE(marked.is_number_integer() && marked.get<int>() > 0 && marked.get<int>() <= 100) << marked.dump();
  ASSERT_NO_FATAL_FAILURE(person_writes_soon_after("found"));
  screenshots("find-many");
}

}  // namespace
}  // namespace zun::test
