// A session file the person saves is the person's: the agent's limit on the
// files kept for it, which its pictures push against, never takes it while it
// is being saved, and the save either leaves the whole file where the person
// chose or says on the file's card why not. What the agent was sent and has
// is read from the double, what was saved from the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "common/base64.hpp"
#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

class SavedUnderPictures : public PairedWindow {
 protected:
  // The agent keeps `file` (its `id`, `name` and more, as the double takes
  // it) in the current session's archive; answers what the double said.
  Json agent_archives(Json file) {
    const auto welcome = driver_->ask({{"op", "log"}, {"t", "welcome"}, {"dir", "out"}});
    if (!welcome || welcome->empty()) {
      ADD_FAILURE() << "no welcome: " << driver_->last_error();
      return Json();
    }
    file["sessionKey"] = welcome->back()["frame"]["session_key"];
    return driver_->control_call("POST", "/archive", file);
  }

  // Opens the inspector on the session's files, `first` the first of them.
  void open_session_files(const std::string& first) {
    const std::string files_tab = "[...document.querySelectorAll('.zun-ins-tab')].find((t) => t.textContent.startsWith('Файлы сессии'))";
    keys({"ctrl+i"});
    ASSERT_TRUE(driver_->shows(files_tab + " !== undefined")) << driver_->read("document.body.innerText");
    ASSERT_TRUE(click_on(files_tab));
    ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-card-title')?.textContent === " + js_text(first)))
        << driver_->read("document.querySelector('.zun-ins-root')?.innerText");
  }

  bool click_save_on_disk() {
    return click_on("[...document.querySelectorAll('.zun-ins-action-btn')].find((b) => b.textContent.trim() === 'Сохранить на диск')");
  }
};

// The person saves a 200 MB session file to a place they choose while the
// agent sends a 3 MB picture every half second, which its limit on the files
// kept for it (256 MiB) makes room for by removing the oldest: the file being
// saved is the person's, never what the limit takes, and arrives whole where
// it was saved; or the card says why it did not. Once saved and no longer in
// use, the agent's files come back within the limit.
TEST_F(SavedUnderPictures, ASessionFileSavedWhilePicturesArriveReachesTheChosenPlaceWhole) {
  start_paired();
  constexpr std::uintmax_t kSize = 200'000'000;
  const Json archived = agent_archives({{"id", "big-2"}, {"name", "big.bin"}, {"size", kSize}});
  ASSERT_TRUE(archived.contains("sha256")) << archived.dump();
  ASSERT_NO_FATAL_FAILURE(open_session_files("big.bin"));

  const fs::path media = home_.data_dir() / "zun-agents";
  const fs::path archive = home_.data_dir() / "zun-archive";
  const auto kept_bytes = [&] { return bytes_under(media) + bytes_under(archive); };
  // One agent: its archived copy of the file, once whole.
  const auto fetched_whole = [&] {
    std::error_code missing;
    for (const auto& entry : fs::recursive_directory_iterator(archive, missing)) {
      if (entry.path().filename() == "big-2" && entry.file_size(missing) == kSize) return true;
    }
    return false;
  };

  const TempFolder chosen;
  const fs::path target = chosen / "big-saved.bin";
  ASSERT_TRUE(click_save_on_disk());
  ASSERT_NO_FATAL_FAILURE(save_in_dialog_as(target));
  // The file has come from the agent and is being copied to the chosen place
  // when the pictures start: 3 MB twice a second, which exist nowhere else, so
  // each is written to the agent's media folder once the page's budget is past.
  ASSERT_TRUE(eventually(fetched_whole, 240s)) << bytes_under(archive);
  std::mt19937 noise(7);
  std::string picture(3 * 1000 * 1000, '\0');
  for (char& byte : picture) byte = static_cast<char>(noise());
  Json flood;
  std::thread pictures([&] {
    flood = driver_->control_call(
        "POST", "/flood",
        {{"count", 120}, {"perSecond", 2}, {"image", {{"mime", "image/png"}, {"data_b64", base64_encode(as_bytes(picture))}}}},
        300s);
  });
  const std::string card = "document.querySelector('.zun-ins-card')";
  const std::string settled = "document.querySelector('.zun-ins-toast')?.textContent === 'Сохранено: big.bin' || " + card +
                              "?.querySelector('[role=alert]') != null";
  const bool done = driver_->shows(settled, 600s);
  const Json failure = driver_->read(card + "?.querySelector('[role=alert]')?.textContent ?? null");
  screenshots_at_widths("session-file-saved-under-pictures");
  pictures.join();
  ASSERT_TRUE(done) << driver_->read(card + "?.innerText");
  ASSERT_TRUE(failure.is_null()) << "the save failed: " << failure.dump();
  ASSERT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), kSize);
  EXPECT_EQ(sha256_of(target), archived["sha256"].get<std::string>());
  EXPECT_GT(flood.value("sent", 0), 0) << flood.dump();
  // No longer in use, the saved file is the agent's limit's again.
  EXPECT_TRUE(eventually([&] { return kept_bytes() <= 256ull * 1024 * 1024; }, 60s)) << kept_bytes();
}

}  // namespace
}  // namespace zun::test
