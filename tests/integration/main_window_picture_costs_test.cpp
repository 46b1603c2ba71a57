// Pictures whose cost is more than they show: a small file that a careless
// check reads for minutes, and a small file inside an HTML preview that
// decodes to gigabytes. The real program, the agent double writing the
// agent's frames and keeping its history, and the person typing and clicking
// as a person does.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/base64.hpp"
#include "support/picture_files.hpp"
#include "support/picture_window.hpp"
#include "support/temp_folder.hpp"
#include "support/web_process.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
using PictureCosts = PictureWindow;
namespace fs = std::filesystem;

// An icon whose `entries` directory entries all point at one 16 × 16 PNG
// holding `chunks` empty chunks: about a megabyte, and a walk of every
// entry's picture would read each chunk once per entry.
std::string icon_of_one_flooded_png(int entries, int chunks, const fs::path& where) {
  const std::string script = std::string(kPngScriptPrelude) +
      "entries, chunks = int(sys.argv[1]), int(sys.argv[2])\n"
      "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 16, 8, 2, 0, 0, 0))\n"
      "png += chunk(b'tEXt', b'') * chunks + chunk(b'IDAT', zlib.compress((b'\\0' + b'\\x80' * 48) * 16))"
      " + chunk(b'IEND', b'')\n"
      "offset = 6 + 16 * entries\n"
      "entry = struct.pack('<BBBBHHII', 16, 16, 0, 0, 1, 32, len(png), offset)\n"
      "open(sys.argv[3], 'wb').write(struct.pack('<HHH', 0, 1, entries) + entry * entries + png)\n";
  return written_by_python(script, {std::to_string(entries), std::to_string(chunks)}, where);
}

// The check of a picture reads each place in the file once: an icon of 65,535
// entries sharing one picture of 8,000 chunks is told apart at once, as it
// arrives and again when history brings it back at the next start.
TEST_F(PictureCosts, AnIconWhoseEntriesShareOneFloodedPictureLeavesTheWindowAnswering) {
  start_paired();
  const TempFolder folder;
  const std::string icon = icon_of_one_flooded_png(65'535, 8'000, folder / "shared.ico");
  agent_sends({{"t", "image"}, {"id", "pic-icon"}, {"name", "shared.ico"}, {"mime", "image/x-icon"}, {"size", icon.size()},
               {"data_b64", base64_encode(as_bytes(icon))}});
  const std::string chip =
      "document.querySelector('[data-message-id=\"pic-icon\"] .zun-att-file-chip')?.textContent.includes('shared.ico') === true";
  ASSERT_TRUE(driver_->shows(chip, 30s)) << driver_->read("document.body.innerText.slice(-1500)");
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("всё ещё слышно?"));
  screenshots_at_widths("main-window-icon-of-shared-entries");

  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(chip, 60s)) << driver_->read("document.body.innerText.slice(-1500)");
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("и после перезапуска"));
}

// A picture inside an agent's HTML is measured as one in the chat: a 15000 ×
// 15000 PNG of a few kilobytes is left out of the preview, which says so.
TEST_F(PictureCosts, APreviewShowsNoPictureLargerThanTheLimitAndSaysSo) {
  start_paired();
  const TempFolder folder;
  const std::string huge = base64_encode(as_bytes(blank_png(15'000, 15'000, folder / "huge.png")));
  const long peak_before = web_memory_peak_kb(app_->pid());
  agent_sends({{"t", "msg"}, {"id", "html-1"}, {"role", "assistant"}, {"ts", 2.0},
               {"text", "Схема:\n```html\n<h1>План</h1><img alt=\"план\" src=\"data:image/png;base64," + huge + "\">\n```"}});
  const std::string inspect = "[...document.querySelectorAll('[data-message-id=\"html-1\"] button')].find((b) => b.title === 'Открыть код в Инспекторе')";
  ASSERT_TRUE(driver_->shows("!!" + inspect, 30s)) << driver_->read("document.body.innerText.slice(-1500)");
  ASSERT_TRUE(click_on(inspect));
  // The document without the picture is drawn, away from the window's page.
  const std::string picture = "document.querySelector('.zun-ins-sandbox-picture')";
  ASSERT_TRUE(driver_->shows(picture + "?.complete === true && " + picture + ".naturalWidth > 0", 30s))
      << driver_->read("document.querySelector('.zun-ins-root')?.innerText ?? null");
  EXPECT_EQ(driver_->read("document.querySelector('.zun-ins-sandbox-banner')?.textContent.includes('Не показано изображений: 1')"), true)
      << driver_->read("document.querySelector('.zun-ins-sandbox-banner')?.textContent");
  screenshots_at_widths("main-window-preview-picture-left-out");
  const long grown_mb = (web_memory_peak_kb(app_->pid()) - peak_before) / 1024;
  EXPECT_LT(grown_mb, 200) << "the web process grew by " << grown_mb << " MB";
}

// An animation of 200 frames of 1,000 × 1,000 is a file of some tens of
// kilobytes and 200 million pixels once every frame is decoded: the stream
// shows its first frame, says so, opens that still rather than the animation,
// and the window keeps answering the person.
TEST_F(PictureCosts, AnAnimationPastTheBudgetShowsItsFirstFrameStill) {
  start_paired();
  const TempFolder folder;
  const std::string animation = animated_png(1'000, 200, folder / "bands.png");
  const long peak_before = web_memory_peak_kb(app_->pid());
  agent_sends({{"t", "image"}, {"id", "pic-anim"}, {"name", "bands.png"}, {"mime", "image/png"}, {"size", animation.size()},
               {"data_b64", base64_encode(as_bytes(animation))}});
  const std::string still = "document.querySelector('[data-message-id=\"pic-anim\"] .zun-att-image-thumb.is-still')";
  ASSERT_TRUE(driver_->shows("!!" + still + "?.textContent.includes('анимация слишком велика, показан первый кадр')", 60s))
      << driver_->read("document.querySelector('[data-message-id=\"pic-anim\"]')?.outerHTML ?? 'no row'");
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("анимация пришла?"));
  screenshots_at_widths("main-window-animation-shown-still");
  ASSERT_TRUE(click_on(still));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-image-img')?.complete === true", 30s))
      << driver_->read("document.body.innerText.slice(-1500)");
  EXPECT_EQ(driver_->read("document.querySelector('.zun-ins-image-img').naturalWidth <= 240"), true);
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("и после просмотра"));
  const long grown_mb = (web_memory_peak_kb(app_->pid()) - peak_before) / 1024;
  // Every frame decoded would take 800 MB.
  EXPECT_LT(grown_mb, 250) << "the web process grew by " << grown_mb << " MB";
}

}  // namespace
}  // namespace zun::test
