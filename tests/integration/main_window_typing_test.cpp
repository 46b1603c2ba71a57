// The real program after pairing, where a person's typing could go nowhere:
// letters typed after a click on nothing, in the stream, the chat header or a
// call's backdrop; and the sidebar after a new conversation whose agent keeps
// its session's key. Keys and clicks go through xdotool; what the agent
// received is read from the double's frame log, what the window shows through
// the web engine's remote inspector that the test switches on for the program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/alsa_test_config.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kComposerValue = "document.querySelector('.zun-composer-textarea')?.value";
const std::string kComposerHasKeys = "document.activeElement?.classList.contains('zun-composer-textarea') === true";
// Nothing that takes text: a click beside the bubbles leaves the keyboard on
// the page, or on the conversation's log, which takes it so that it can scroll.
const std::string kNothingHasKeys =
    "(document.activeElement === null || document.activeElement === document.body ||"
    " document.activeElement.classList.contains('zun-chat-stream'))";
const std::string kCallOverlay = R"(document.querySelector('[aria-label="Живой разговор Zun Live Voice"]'))";
const std::string kSessionList = "document.querySelector('.zun-sidebar-list')";
const std::string kFocused = "document.activeElement?.outerHTML.slice(0, 160) ?? null";

class TypingWhereNothingTakesIt : public PairedWindow {
 protected:
  void start_paired() { PairedWindow::start_paired({alsa_.env()}); }

  // Clicks a place inside `element` where nothing that takes a click or the
  // keyboard lies, as a person clicks beside the bubbles or the buttons.
  ::testing::AssertionResult click_on_nothing_in(const std::string& element) {
    const Json at = driver_->read(
        "(() => { const e = " + element + "; if (!e) return null; const r = e.getBoundingClientRect();"
        " const live = 'a, button, input, textarea, select, [tabindex], [role=button], .zun-msg, .zun-bubble';"
        " for (let y = r.bottom - 8; y > r.top + 4; y -= 6) for (let x = r.left + 8; x < r.right - 8; x += 24) {"
        "   const top = document.elementFromPoint(x, y);"
        "   const hit = top?.closest(live);"
        "   if (top && e.contains(top) && (!hit || (hit === e && e.classList.contains('zun-chat-stream')))) return [Math.round(x), Math.round(y)]; }"
        " return null; })()");
    if (!at.is_array()) return ::testing::AssertionFailure() << "no empty place in " << element;
    const std::string id = find_window_id(kMainTitle);
    tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", id});
    tool_output({"/usr/bin/xdotool", "mousemove", "--window", id, std::to_string(at[0].get<int>()),
                 std::to_string(at[1].get<int>()), "click", "1"});
    return ::testing::AssertionSuccess();
  }

  // Types `text` where the keyboard is, a letter at a time, and sends it once
  // the composer holds it whole, as a person who reads each letter as it
  // appears and mends a wrong one. xdotool types a Cyrillic letter by binding
  // a spare key to it for that one press; a loaded window that reads the
  // press after the binding moved on gets another letter or none ("первее",
  // "ткст"): the test keyboard's fault, not the window's.
  void type_and_send(const std::string& text) {
    const int since = driver_->last_seq();
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t length = 1;
      while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
      const std::string letter = text.substr(at, length);
      const std::string holds = kComposerValue + " === " + js_text(shown + letter);
      bool typed = false;
      for (int attempt = 0; attempt < 4 && !typed; ++attempt) {
        if (driver_->read(kComposerValue) != Json(shown)) keys({"BackSpace"});
        ASSERT_TRUE(driver_->shows(kComposerValue + " === " + js_text(shown))) << driver_->read(kComposerValue);
        type_text(letter);
        typed = driver_->shows(holds, std::chrono::seconds(3));
      }
      ASSERT_TRUE(typed) << driver_->read(kComposerValue) << "; on " << driver_->read(kFocused);
      shown += letter;
      at += length;
    }
    keys({"Return"});
    const auto sent = driver_->wait_for("msg", since);
    ASSERT_TRUE(sent) << driver_->last_error();
    EXPECT_EQ((*sent)["frame"]["text"], text);
  }

  AlsaTestConfig alsa_{AlsaDefault::kToneAndRecorder};
};

TEST_F(TypingWhereNothingTakesIt, LettersTypedAfterAClickOnNothingReachTheComposerAndTheSidebarFollowsANewConversation) {
  start_paired();
  ASSERT_TRUE(driver_->shows(kComposerHasKeys));
  ASSERT_NO_FATAL_FAILURE(type_and_send("первое"));

  for (const std::string& place : {std::string("document.querySelector('.zun-chat-stream')"),
                                   std::string("document.querySelector('.zun-chat-header')")}) {
    ASSERT_TRUE(click_on_nothing_in(place));
    ASSERT_TRUE(driver_->shows(kNothingHasKeys)) << place << ": " << driver_->read(kFocused);
    ASSERT_NO_FATAL_FAILURE(type_and_send("текст")) << place;
  }

  // A new conversation whose agent keeps the session's key: the session's row
  // goes on showing the newest message and its time.
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"reply", "text"}, {"replyText", "Session reset!"}})) << driver_->last_error();
  int since = driver_->last_seq();
  ASSERT_TRUE(click(".zun-btn-new-chat"));
  ASSERT_TRUE(driver_->wait_for("msg", since)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-chat-stream')?.innerText.includes('Session reset!') === true"))
      << driver_->read("document.querySelector('.zun-chat-stream')?.innerText");
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"reply", "echo"}})) << driver_->last_error();
  ASSERT_TRUE(click(".zun-composer-textarea"));
  ASSERT_NO_FATAL_FAILURE(type_and_send("после сброса"));
  const std::string row = "[...document.querySelectorAll('.zun-session-item')].find((r) => r.innerText.includes('после сброса'))";
  EXPECT_TRUE(driver_->shows(row + "?.querySelector('.zun-session-time')?.textContent === 'только что'"))
      << driver_->read(kSessionList + "?.innerText");

  // A call's backdrop clicked: a key brings the keyboard back into the call, not nowhere.
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"live", {{"autoReady", true}}}})) << driver_->last_error();
  since = driver_->last_seq();
  ASSERT_TRUE(click(R"(.zun-chat-header button[aria-label="Живой голос"])"));
  ASSERT_TRUE(driver_->wait_for("live.start", since)) << driver_->last_error();
  ASSERT_TRUE(driver_->shows(kCallOverlay + " !== null"));
  ASSERT_TRUE(click_on_nothing_in(kCallOverlay));
  ASSERT_TRUE(driver_->shows(kNothingHasKeys)) << driver_->read(kFocused);
  keys({"x"});
  EXPECT_TRUE(driver_->shows(kCallOverlay + "?.contains(document.activeElement) === true")) << driver_->read(kFocused);
  ASSERT_TRUE(click(R"([aria-label="Свернуть в мини-пилюлю"])"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-voice-pill') !== null"));
  // The whole call bar, hang-up last, lies inside the pill's rounded edge.
  const std::string pill_and_hang_up =
      "(() => { const p = document.querySelector('.zun-voice-pill'), b = p?.querySelector('[aria-label=\"Завершить звонок\"]');"
      " if (!b) return null; const r = (e) => { const x = e.getBoundingClientRect(); return [x.left, x.right]; };"
      " return { pill: r(p), hangUp: r(b) }; })()";
  const Json bar = driver_->read(pill_and_hang_up);
  ASSERT_TRUE(bar.is_object()) << bar;
  EXPECT_GE(bar["hangUp"][0].get<double>(), bar["pill"][0].get<double>()) << bar;
  EXPECT_LE(bar["hangUp"][1].get<double>(), bar["pill"][1].get<double>()) << bar;
  screenshots_at_widths("typing-call-pill");
  ASSERT_TRUE(click(R"(.zun-voice-pill button[aria-label="Завершить звонок"])"));
}

}  // namespace
}  // namespace zun::test
