// The call bar in the real program: its hang-up stays in the window at 1280
// and 640 px wide, with and without the inspector, while the call listens and
// once a broken call says why at length.
#include <gtest/gtest.h>

#include <string>

#include "support/call_over_a_link.hpp"

namespace zun::test {
namespace {

// Where the call bar's hang-up lies: true when the bar is inside the window
// beside the agent rail and nothing covers the hang-up's middle, else what is wrong.
const std::string kHangUpInSight =
    "(() => { const pill = document.querySelector('.zun-voice-pill'); if (!pill) return 'no call bar';"
    " const button = pill.querySelector('button[aria-label=\"Завершить звонок\"]');"
    " const p = pill.getBoundingClientRect(); const r = button.getBoundingClientRect();"
    " const inside = (b) => b.left >= 0 && b.top >= 0 && b.right <= innerWidth && b.bottom <= innerHeight;"
    " if (!inside(p) || !inside(r)) return JSON.stringify({ innerWidth, pill: p, button: r });"
    " const rail = document.querySelector('.zun-rail')?.getBoundingClientRect();"
    " if (rail && p.left < rail.right) return 'over the agent rail: ' + JSON.stringify({ pill: p, rail });"
    " const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
    " return top === button || button.contains(top) ? true : 'covered by ' + top?.className; })()";

TEST_F(CallOverALink, TheCallBarKeepsItsHangUpInTheWindowAtEachWidth) {
  ASSERT_NO_FATAL_FAILURE(start_call_on_relay());
  ASSERT_TRUE(click(R"(button[aria-label="Свернуть в мини-пилюлю"])"));
  ASSERT_TRUE(driver_->shows(kPill + " !== null"));
  const std::string window_id = find_window_id(kMainTitle);
  const auto check = [&](const std::string& what) {
    for (const int width : {1280, 640}) {
      tool_output({"/usr/bin/xdotool", "windowsize", "--sync", window_id, std::to_string(width), "800"});
      ASSERT_TRUE(driver_->shows("innerWidth === " + std::to_string(width))) << driver_->read("innerWidth");
      for (const bool inspector : {false, true}) {
        if (inspector != (driver_->read("document.querySelector('.zun-ins-root') !== null") == true)) keys({"ctrl+i"});
        ASSERT_TRUE(driver_->shows("(document.querySelector('.zun-ins-root') !== null) === " + std::string(inspector ? "true" : "false")));
        EXPECT_EQ(driver_->read(kHangUpInSight), true) << what << " at " << width << (inspector ? " with" : " without") << " the inspector";
        if (what == "broken") screenshot("call-bar-" + what + "-" + std::to_string(width) + (inspector ? "-inspector" : "") + ".png");
      }
    }
  };
  check("listening");
  // The longest line the bar says: a call the link broke.
  driver_->control_call("POST", "/live", {{"action", "error"}, {"reason", "LIVE_NOT_NEGOTIATED"}});
  ASSERT_TRUE(driver_->shows(kPill + "?.textContent.includes('Звонок прервался') ?? false")) << driver_->read("document.body.innerText");
  check("broken");

  ASSERT_TRUE(click(R"(.zun-voice-pill button[aria-label="Завершить звонок"])"));
  EXPECT_TRUE(driver_->shows(kPill + " === null"));
}

}  // namespace
}  // namespace zun::test
