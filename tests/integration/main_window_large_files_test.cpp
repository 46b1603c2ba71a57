// Large files through the real program after pairing, as a person would move
// them: a session file whose save dialog opens while its bytes are still
// coming, and an upload of a file far larger than what the page may hold.
// Keys and clicks go through xdotool; what the agent received is read from
// the double's frame log and upload table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"
#include "support/web_process.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The first element of `selector` whose text is exactly `text`.
std::string by_text(const std::string& selector, const std::string& text) {
  return "[...document.querySelectorAll(" + js_text(selector) + ")].find((e) => e.textContent.trim() === " + js_text(text) + ")";
}

using LargeFilesInWindow = PairedWindow;

TEST_F(LargeFilesInWindow, TheSaveDialogOfASessionFileOpensWhileTheFileIsStillComing) {
  start_paired();
  const auto welcome = driver_->ask({{"op", "log"}, {"t", "welcome"}, {"dir", "out"}});
  ASSERT_TRUE(welcome && !welcome->empty()) << driver_->last_error();
  // 20 MB of which the agent sends one chunk and then nothing.
  driver_->control_call("POST", "/archive",
                        {{"id", "file-slow"}, {"name", "slow.bin"}, {"mime", "application/octet-stream"},
                         {"sessionKey", welcome->back()["frame"]["session_key"]}, {"size", 20'000'000}, {"stallAfterChunks", 1}});
  keys({"ctrl+i"});
  const std::string tab = "[...document.querySelectorAll('.zun-ins-tab')].find((t) => t.textContent.startsWith('Файлы сессии'))";
  ASSERT_TRUE(driver_->shows(tab + " !== undefined"));
  ASSERT_TRUE(click_on(tab));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-card-title')?.textContent === 'slow.bin'"))
      << driver_->read("document.querySelector('.zun-ins-root')?.innerText");

  const int since = driver_->last_seq();
  ASSERT_TRUE(click_on(by_text(".zun-ins-action-btn", "Сохранить на диск")));
  // The button says at once that it is at work and takes no second click.
  EXPECT_TRUE(driver_->shows("(() => { const b = document.querySelector('.zun-ins-card .zun-ins-action-btn[aria-busy=\"true\"]');"
                             " return !!b && b.getAttribute('aria-disabled') === 'true' && b.textContent.includes('Сохранение'); })()"))
      << driver_->read("document.querySelector('.zun-ins-card')?.outerHTML");
  ASSERT_TRUE(driver_->wait_for("file_get", since)) << driver_->last_error();
  ASSERT_NO_FATAL_FAILURE(wait_for_a_dialog());
  screenshot("main-window-session-file-save-dialog-while-fetching.png");
  tool_output({"/usr/bin/xdotool", "key", "Escape"});
  // Cancelled: the button is ready again and nothing is reported saved.
  EXPECT_TRUE(driver_->shows("[...document.querySelectorAll('.zun-ins-card .zun-ins-action-btn')]"
                             ".some((b) => b.textContent.includes('Сохранить на диск') && !b.hasAttribute('aria-disabled'))"))
      << driver_->read("document.querySelector('.zun-ins-card')?.outerHTML");
  EXPECT_FALSE(driver_->read("document.querySelector('.zun-ins-root')?.innerText.includes('Сохранено') ?? false") == true);
}

TEST_F(LargeFilesInWindow, AnUploadOfALargeFileHoldsNoMoreThanItsChunkWindow) {
  start_paired();
  const TempFolder folder;
  const fs::path file = folder / "sparse-200mb.bin";
  // Sparse: 200 MB of zeros on disk for nothing.
  test::write_text(file, "");
  fs::resize_file(file, 200'000'000);

  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  std::this_thread::sleep_for(2s);
  const double before = web_rss_mib(app_->pid());
  const int since = driver_->last_seq();
  ASSERT_TRUE(click(".zun-composer-textarea"));
  type_text("large");
  keys({"Return"});
  const auto start = driver_->wait_for("upload_start", since);
  ASSERT_TRUE(start) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  const std::string upload_id = (*start)["frame"]["id"];

  Json upload;
  double peak = before;
  ASSERT_TRUE(eventually([&] {
    peak = std::max(peak, web_rss_mib(app_->pid()));
    for (const Json& each : driver_->control_call("GET", "/uploads")) {
      if (each["id"] == upload_id) upload = each;
    }
    return upload.is_object() && upload["status"] != "receiving";
  }, 600s)) << upload.dump() << "\npeak " << peak << " MiB";
  EXPECT_EQ(upload["status"], "complete");
  // Resident memory counts the page's spent chunks until the engine collects
  // them, some tens of MiB at this rate; an upload that held what it sent grew
  // by more than the file (288 MiB here).
  EXPECT_LT(peak - before, 128.0) << "before " << before << " MiB, peak " << peak << " MiB";
}

}  // namespace
}  // namespace zun::test
