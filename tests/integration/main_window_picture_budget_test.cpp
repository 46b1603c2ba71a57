// Many pictures, each within the limit, that together would take more memory
// than the window has: the real program with the agent double, the person
// scrolling through them with the mouse wheel, and the web process's memory
// read as the system counts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "common/base64.hpp"
#include "support/paired_window.hpp"
#include "support/picture_files.hpp"
#include "support/temp_folder.hpp"
#include "support/web_process.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

class PictureBudget : public PairedWindow {
 protected:
  // Turns the wheel `clicks` times (up, or down) with the pointer over the conversation.
  void wheel(int clicks, bool up) {
    const Json at = driver_->read(
        "(() => { const r = document.querySelector('.zun-chat-stream')?.getBoundingClientRect();"
        " return r ? [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] : null; })()");
    ASSERT_TRUE(at.is_array()) << driver_->read("document.body.innerText");
    tool_output({"/usr/bin/xdotool", "mousemove", "--window", find_window_id(kMainTitle), std::to_string(at[0].get<int>()),
                 std::to_string(at[1].get<int>()), "click", "--repeat", std::to_string(clicks), "--delay", "15", up ? "4" : "5"},
                120s);
  }

};

// The window holds a bounded number of decoded pixels whatever the number of
// pictures: 200 pictures of 4000 × 4000, each within the limit and each 64 MB
// decoded, arrive and are scrolled through from the last to the first and back,
// and every picture in view is drawn (as a thumbnail of at most 240 × 180).
TEST_F(PictureBudget, TwoHundredLargePicturesKeepTheWindowWithinItsPixelBudget) {
  // One link for the whole run: this is about the pixels held, and a slow run
  // would otherwise move to the local address part way and reload history.
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"localServer", nullptr}})) << driver_->last_error();
  start_paired();
  const TempFolder folder;
  const std::string square = blank_png(4'000, 4'000, folder / "square.png");
  const std::string data = base64_encode(as_bytes(square));
  const long peak_before = web_memory_peak_kb(app_->pid());
  for (int n = 0; n < 200; ++n) {
    const auto sent = driver_->ask({{"op", "send"},
                                    {"frame", {{"t", "image"}, {"id", "pic-" + std::to_string(n)}, {"name", "square-" + std::to_string(n) + ".png"},
                                               {"mime", "image/png"}, {"size", square.size()}, {"data_b64", data}}}});
    ASSERT_TRUE(sent.has_value()) << driver_->last_error();
  }
  // A picture in view is drawn; how, is read below.
  const auto drawn = [](const std::string& id) {
    return "(() => { const img = document.querySelector('[data-message-id=\"" + id + "\"] img');"
           " return !!img && img.complete && img.naturalWidth > 0; })()";
  };
  ASSERT_TRUE(driver_->shows(drawn("pic-199"), 120s)) << driver_->read("document.querySelector('[data-message-id=\"pic-199\"]')?.outerHTML ?? 'no row'");
  screenshots_at_widths("main-window-two-hundred-pictures");
  const long arrival_mb = (web_memory_peak_kb(app_->pid()) - peak_before) / 1024;

  ASSERT_TRUE(eventually([&] {
    wheel(200, true);
    return driver_->read(drawn("pic-0")) == true;
  }, 240s)) << driver_->read("document.querySelector('.zun-chat-stream')?.innerText.slice(0, 500)");
  ASSERT_TRUE(eventually([&] {
    wheel(200, false);
    return driver_->read(drawn("pic-199")) == true;
  }, 240s)) << driver_->read("[...document.querySelectorAll('.zun-msg-row')].slice(-3).map((r) => r.outerHTML).join('\\n')");
  const long scrolled_mb = (web_memory_peak_kb(app_->pid()) - peak_before) / 1024;
  // The stream shows a small copy of each; only the inspector decodes a picture whole.
  EXPECT_EQ(driver_->read("(() => { const img = document.querySelector('[data-message-id=\"pic-199\"] img');"
                          " return img.naturalWidth <= 240 && img.naturalHeight <= 180 && img.src.startsWith('blob:'); })()"),
            true);
  // Whole, the 200 pictures would take 12,800 MB; the window's budget is about 190 MB.
  EXPECT_LT(arrival_mb, 400) << "on arrival the web process grew by " << arrival_mb << " MB";
  EXPECT_LT(scrolled_mb, 400) << "after scrolling the web process grew by " << scrolled_mb << " MB";
  std::cerr << "web process peak: +" << arrival_mb << " MB on arrival, +" << scrolled_mb << " MB after scrolling\n";
}

}  // namespace
}  // namespace zun::test
