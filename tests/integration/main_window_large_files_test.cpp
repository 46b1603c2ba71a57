// Large files through the real program after pairing, as a person would move
// them: a session file whose save dialog opens while its bytes are still
// coming, an upload of a file far larger than what the page may hold, and
// one to an agent that reads far slower than the page can send.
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

class LargeFilesInWindow : public PairedWindow {
 protected:
  // Sends `text` with the file chosen under the composer; `upload_id` is the upload the agent was told of.
  void send_with_chosen_file(const std::string& text, std::string& upload_id) {
    const int since = driver_->last_seq();
    ASSERT_TRUE(click(".zun-composer-textarea"));
    type_text(text);
    keys({"Return"});
    const auto start = driver_->wait_for("upload_start", since);
    ASSERT_TRUE(start) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
    upload_id = (*start)["frame"]["id"];
  }
};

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
  std::string upload_id;
  ASSERT_NO_FATAL_FAILURE(send_with_chosen_file("large", upload_id));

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

// An agent whose machine is starved reads its socket at 2 MB/s: the rest of
// the upload waits in the person's file. The web engine's network process
// takes every frame the page writes at once and keeps what the agent has not
// read, so an upload paced only by what has left the page piled the file up
// there (past 64 MiB before the agent had read 10 MiB here).
TEST_F(LargeFilesInWindow, AnUploadToAnAgentReadingSlowlyWaitsForItOutsideTheNetworkProcess) {
  start_paired();
  const TempFolder folder;
  const fs::path file = folder / "sparse-1gb.bin";
  test::write_text(file, "");
  fs::resize_file(file, 1'000'000'000);
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  const Json armed = driver_->read_slowly(2'000'000);
  ASSERT_FALSE(armed.contains("error")) << armed.dump();
  const double before = network_rss_mib(app_->pid());
  ASSERT_GT(before, 0.0) << "no network process under the program";

  std::string upload_id;
  ASSERT_NO_FATAL_FAILURE(send_with_chosen_file("slow", upload_id));

  // Until the agent has read 24 MiB (twelve seconds at its pace), or the
  // network process holds far more than the upload's window of unread frames.
  constexpr double kReadMib = 24;
  constexpr double kBoundMib = 64;
  double peak = before;
  double received_mib = 0;
  ASSERT_TRUE(eventually([&] {
    peak = std::max(peak, network_rss_mib(app_->pid()));
    for (const Json& each : driver_->control_call("GET", "/uploads")) {
      if (each["id"] == upload_id) received_mib = each.value("received", 0.0) / (1024 * 1024);
    }
    return received_mib >= kReadMib || peak - before > kBoundMib;
  }, 60s)) << "the agent read " << received_mib << " MiB; network process peak " << peak << " MiB";
  EXPECT_LT(peak - before, kBoundMib) << "the network process grew from " << before << " to " << peak << " MiB while the agent read "
                                      << received_mib << " MiB";
  std::cerr << "network process: " << before << " MiB, peak +" << peak - before << " MiB; the agent read " << received_mib << " MiB\n";
}

}  // namespace
}  // namespace zun::test
