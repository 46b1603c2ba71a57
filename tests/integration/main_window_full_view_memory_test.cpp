// Pictures opened in the full view one after another: what the window
// decoded for one is let go of when it closes, so a run of them costs no
// more than the largest. The real program, the agent double sending the
// agent's animations, and the person clicking each one open and closing it
// with Escape.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "support/picture_files.hpp"
#include "support/picture_window.hpp"
#include "support/temp_folder.hpp"
#include "support/web_process.hpp"

namespace zun::test {
namespace {

using FullViewMemory = PictureWindow;
namespace fs = std::filesystem;

// Descriptors the web processes under the program hold.
std::size_t web_descriptors(pid_t program) {
  std::size_t count = 0;
  for (const pid_t pid : web_processes(program)) {
    std::error_code error;
    for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end; !error && entry != end;
         entry.increment(error)) {
      ++count;
    }
  }
  return count;
}

// 48 animations of 38 frames of 1,000 × 1,000, each within the window's
// budget (some 150 MB once every frame is decoded), opened one after another
// in the full view, each played for a moment and closed with Escape: the web
// process ends within 300 MiB of where it began, where each view kept some
// 10 MiB of what it had decoded.
TEST_F(FullViewMemory, AnimationsOpenedOneAfterAnotherLeaveNothingBehind) {
  constexpr int kAnimations = 48;
  start_paired();
  const TempFolder folder;
  for (int n = 0; n < kAnimations; ++n) {
    const std::string animation = animated_png(1'000, 38, folder / ("bands-" + std::to_string(n) + ".png"), n * 13);
    agent_sends({{"t", "image"}, {"id", "anim-" + std::to_string(n)}, {"name", "полосы-" + std::to_string(n) + ".png"},
                 {"mime", "image/png"}, {"size", animation.size()}, {"data_b64", base64_encode(as_bytes(animation))}});
  }
  const auto thumbnail = [](int n) {
    return "document.querySelector('[data-message-id=\"anim-" + std::to_string(n) + "\"] .zun-att-image-thumb.is-still')";
  };
  ASSERT_TRUE(driver_->shows("!!" + thumbnail(kAnimations - 1) + "?.textContent.includes('анимация, первый кадр')", 120s))
      << driver_->read("document.body.innerText.slice(-1500)");
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("все анимации пришли?"));
  const double before_mib = web_rss_mib(app_->pid());
  const std::size_t descriptors_before = web_descriptors(app_->pid());
  const std::vector<pid_t> pages_before = web_processes(app_->pid());

  const std::string full_view = "document.querySelector('.zun-ins-image-img')";
  // From the newest up, scrolling the stream back as the person goes.
  for (int n = kAnimations - 1; n >= 0; --n) {
    ASSERT_TRUE(driver_->shows("(() => { if (" + thumbnail(n) + ") return true;"
                               " document.querySelector('.zun-chat-stream').scrollBy(0, -300); return false; })()", 60s))
        << "animation " << n << " never came into the stream";
    ASSERT_TRUE(click_on(thumbnail(n))) << "animation " << n;
    // The animation itself, not its still: every frame is drawn at full size.
    ASSERT_TRUE(driver_->shows(full_view + "?.complete === true && " + full_view + ".naturalWidth === 1000", 30s))
        << "animation " << n << ": " << driver_->read("document.querySelector('.zun-ins-root')?.innerText ?? null");
    if (n == kAnimations - 1) screenshots_at_widths("main-window-animation-in-full-view");
    // The person watches it play for a moment.
    std::this_thread::sleep_for(1s);
    keys({"Escape"});
    ASSERT_TRUE(driver_->shows(full_view + " === null")) << "the full view of animation " << n << " did not close; the keyboard was on "
        << driver_->read("(() => { const e = document.activeElement; return e ? e.tagName + '.' + String(e.className) : null; })()")
        << ", dialogs open: " << driver_->read("[...document.querySelectorAll('[aria-modal=\"true\"]')].map((d) => d.getAttribute('aria-label')).join(', ')");
  }
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("и после просмотра"));
  // Past its limit the page's web process is ended and another one loads the
  // page afresh, which would leave less behind than the page began with.
  EXPECT_EQ(web_processes(app_->pid()), pages_before) << "the page's web process was replaced";
  const double grown_mib = web_rss_mib(app_->pid()) - before_mib;
  EXPECT_LT(grown_mib, 300) << "the web process grew from " << before_mib << " MiB by " << grown_mib
                            << " MiB; its descriptors from " << descriptors_before << " to " << web_descriptors(app_->pid());
}

}  // namespace
}  // namespace zun::test
