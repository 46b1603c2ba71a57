// What the program keeps on disk of the files an agent sends: a picture that
// history lists is fetched from the agent's archive once and taken from disk
// at later starts, and a save cancelled in its dialog stops its download and
// leaves nothing of it behind. What the agent was asked for is read from the
// double's frame log, what is on disk from the data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "common/base64.hpp"
#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

class KeptFilesInWindow : public PairedWindow {
 protected:
  void agent_sends(const Json& frame) {
    const Json answer = driver_->control_call("POST", "/send", {{"frame", frame}});
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
  }
};

// Pictures in the conversation's history are fetched from the agent's archive
// at the first start that shows them, and at later starts taken from disk.
TEST_F(KeptFilesInWindow, PicturesFromHistoryAreFetchedOnceAndNotAgainAtEachStart) {
  start_paired();
  const TempFolder folder;
  tool_output({"/usr/bin/convert", "-size", "64x48", "xc:#264653", (folder / "picture.png").string()}, 20s);
  const std::string picture = base64_encode(as_bytes(read_text(folder / "picture.png")));
  constexpr int kPictures = 5;
  const std::string all_drawn = "Array.from({length: " + std::to_string(kPictures) +
                                "}, (_, i) => document.querySelector('[data-message-id=\"kept-' + (i + 1) + '\"] img'))"
                                ".every((img) => img?.complete && img.naturalWidth === 64)";
  for (int n = 1; n <= kPictures; ++n) {
    agent_sends({{"t", "image"}, {"id", "kept-" + std::to_string(n)}, {"name", "kept.png"}, {"mime", "image/png"},
                 {"data_b64", picture}});
  }
  ASSERT_TRUE(driver_->shows(all_drawn, 30s));
  const auto file_gets = [&](int since) {
    return driver_->ask({{"op", "log"}, {"t", "file_get"}, {"dir", "in"}, {"since", since}}).value_or(Json::array()).size();
  };
  const fs::path archive = home_.data_dir() / "zun-archive";
  const auto restart = [&] {
    std::this_thread::sleep_for(3s);
    keys({"ctrl+q"});
    ASSERT_TRUE(app_->wait_for_exit(20s));
    ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
    ASSERT_NO_FATAL_FAILURE(start_with({}));
    ASSERT_TRUE(driver_->shows(all_drawn, 60s)) << driver_->read("document.querySelector('.zun-chat-stream')?.innerText ?? ''");
  };

  int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(file_gets(since), static_cast<std::size_t>(kPictures));
  const std::uintmax_t kept = bytes_under(archive);
  EXPECT_GT(kept, 0u);
  for (int start = 0; start < 2; ++start) {
    since = driver_->last_seq();
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(file_gets(since), 0u) << "start " << start + 3;
    EXPECT_EQ(bytes_under(archive), kept) << "start " << start + 3;
  }
}

// The person saves a large session file and presses Escape in the save
// dialog while it is still coming: the agent is told to stop, and nothing of
// what came stays on disk. The agent stops sending part way, so the download
// is under way whenever the dialog goes.
TEST_F(KeptFilesInWindow, EscapeInTheSaveDialogOfASessionFileStopsItsDownloadAndKeepsNothing) {
  start_paired();
  const auto welcome = driver_->ask({{"op", "log"}, {"t", "welcome"}, {"dir", "out"}});
  ASSERT_TRUE(welcome && !welcome->empty()) << driver_->last_error();
  const std::string session = welcome->back()["frame"]["session_key"];
  driver_->control_call("POST", "/archive",
                        {{"id", "big-1"}, {"name", "big.bin"}, {"sessionKey", session}, {"size", 64 * 1024 * 1024},
                         {"stallAfterChunks", 12}});
  const std::string files_tab = "[...document.querySelectorAll('.zun-ins-tab')].find((t) => t.textContent.startsWith('Файлы сессии'))";
  keys({"ctrl+i"});
  ASSERT_TRUE(driver_->shows(files_tab + " !== undefined")) << driver_->read("document.body.innerText");
  ASSERT_TRUE(click_on(files_tab));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-card-title')?.textContent === 'big.bin'"))
      << driver_->read("document.querySelector('.zun-ins-root')?.innerText");

  const fs::path archive = home_.data_dir() / "zun-archive";
  const int since = driver_->last_seq();
  ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-ins-action-btn')].find((b) => b.textContent.trim() === 'Сохранить на диск')"));
  ASSERT_NO_FATAL_FAILURE(wait_for_a_dialog());
  const auto asked = driver_->wait_for("file_get", since);
  ASSERT_TRUE(asked) << driver_->last_error();
  // The download is under way: its first bytes are on disk.
  ASSERT_TRUE(eventually([&] { return bytes_under(archive) > 0; }, 30s)) << bytes_under(archive);
  tool_output({"/usr/bin/xdotool", "key", "Escape"});

  const auto cancel = driver_->wait_for("file_cancel", since, 20'000);
  ASSERT_TRUE(cancel) << driver_->last_error();
  EXPECT_EQ((*cancel)["frame"]["req"], (*asked)["frame"]["req"]);
  EXPECT_TRUE(eventually([&] { return bytes_under(archive) == 0; }, 20s)) << bytes_under(archive) << " bytes left";
  EXPECT_FALSE(driver_->read("document.querySelector('.zun-ins-root')?.innerText.includes('Сохранено')") == true);
  screenshots_at_widths("session-file-save-cancelled");
}

}  // namespace
}  // namespace zun::test
