// Sending files from the real program as a person would: a file chosen in
// the open dialog shows in the person's bubble while it goes out, and one
// that fails on the way (deleted meanwhile, refused by the agent) is named
// in that bubble in Russian while the next message still goes out. What the
// agent received is read from the double's frame log and its upload list.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>
#include <random>
#include <thread>

#include "support/delivery_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kComposerValue = "document.querySelector('.zun-composer-textarea')?.value";

class SendingInWindow : public DeliveryWindow {};

TEST_F(SendingInWindow, AFileDeletedWhileItUploadsIsNamedInItsBubbleAndTheNextMessageGoesOut) {
  start_paired();
  const TempFolder folder;
  // The upload reads 256 MB of zeros without the disk holding them.
  const fs::path file = sparse_file(folder, "big.bin", 256ull * 1024 * 1024);
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  // An agent reading at 4 MB/s: the upload is still under way when the file
  // goes, however fast this machine sends it.
  const Json slow = driver_->read_slowly(4'000'000);
  ASSERT_FALSE(slow.contains("error")) << slow.dump();

  int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_typed("the big one"));
  // The bubble is there while the file goes out, with the file's progress.
  const std::string progress = kLastUserRow + R"(?.querySelector('progress[aria-label="Отправка файла «big.bin»"]'))";
  ASSERT_TRUE(driver_->shows(kLastUserRow + "?.textContent.includes('the big one') && " + progress + " != null"))
      << driver_->read("document.querySelector('.zun-chat-stream')?.innerText");
  EXPECT_EQ(driver_->read(kComposerValue), "");
  EXPECT_EQ(driver_->read("document.querySelectorAll('.zun-composer-att-pill').length"), 0);
  const auto start = driver_->wait_for("upload_start", since);
  ASSERT_TRUE(start) << driver_->last_error();
  const std::string upload_id = (*start)["frame"]["id"];
  ASSERT_TRUE(eventually([&] { return upload_named(upload_id).value("received", 0) > 0; }, 30s));
  EXPECT_TRUE(driver_->shows(progress + "?.value > 0")) << driver_->read(progress + "?.value");
  screenshots_at_widths("main-window-upload-progress");

  fs::remove(file);
  const std::string unsent = kLastUserRow + "?.querySelector('[role=alert]')?.textContent";
  ASSERT_TRUE(driver_->shows(unsent + " === 'Файл «big.bin» больше недоступен'", 60s))
      << driver_->read(kLastUserRow + "?.innerText") << "\n" << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read(progress + " === null"), true);
  const Json full_speed = driver_->read_slowly(0);
  ASSERT_FALSE(full_speed.contains("error")) << full_speed.dump();
  EXPECT_TRUE(eventually([&] { return upload_named(upload_id).value("status", "") == "aborted"; }));
  EXPECT_FALSE(driver_->wait_for("msg", since, 500)) << "the message without its file did not go out";
  EXPECT_EQ(driver_->read("document.querySelector('.zun-window-banner')?.textContent ?? ''"), "");
  screenshots_at_widths("main-window-upload-file-gone");

  // Counted from the upload's start: the frame log's tail holds its chunks, too large to ask for whole.
  since = (*start)["seq"].get<int>();
  ASSERT_NO_FATAL_FAILURE(send_typed("and this goes out"));
  const auto next = driver_->wait_for("msg", since);
  ASSERT_TRUE(next) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_EQ((*next)["frame"]["text"], "and this goes out");
}

TEST_F(SendingInWindow, AFilePickedToSendIsNeverWrittenByThePageAndGoesOutAsPickedWhenItsFolderIsSwapped) {
  start_paired();
  const TempFolder folder;
  // Two files of one name and size in two folders; the person picks the first.
  const auto random_bytes = [](unsigned seed) {
    std::string bytes(300'000, '\0');
    std::mt19937 random(seed);
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
    return bytes;
  };
  const fs::path picked = fs::canonical(folder.path()) / "picked" / "report.bin";
  const fs::path other = fs::canonical(folder.path()) / "other" / "report.bin";
  fs::create_directories(picked.parent_path());
  fs::create_directories(other.parent_path());
  test::write_text(picked, random_bytes(1));
  test::write_text(other, random_bytes(2));
  const std::string picked_sha = sha256_of(picked);
  const std::string other_sha = sha256_of(other);
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(picked));

  // Any script of the page asks the core to overwrite it, as the page asks for a save.
  driver_->read("(() => { window.__zunWrite = null; window.__ZUN_IPC__.invoke('write_file_chunk', {path: " +
                js_text(picked.string()) + ", offset: 0, dataBase64: 'AAAA', truncate: true}).then(() => { window.__zunWrite ="
                " 'written'; }, (reason) => { window.__zunWrite = reason instanceof Error ? reason.message : String(reason); });"
                " return true; })()");
  Json refusal;
  EXPECT_TRUE(eventually([&] {
    refusal = driver_->read("window.__zunWrite");
    return refusal.is_string();
  })) << driver_->last_error();
  EXPECT_EQ(refusal, "file was handed out to be read, not written");
  EXPECT_EQ(sha256_of(picked), picked_sha);

  // Its folder is then swapped for a link to the other one before it goes out.
  fs::rename(picked.parent_path(), folder / "picked.moved");
  fs::create_directory_symlink(other.parent_path(), picked.parent_path());

  int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_typed("the report"));
  const auto start = driver_->wait_for("upload_start", since);
  ASSERT_TRUE(start) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  const std::string upload_id = (*start)["frame"]["id"];
  Json upload;
  ASSERT_TRUE(eventually([&] {
    upload = upload_named(upload_id);
    return upload.is_object() && upload.value("status", "receiving") != "receiving";
  }, 120s)) << upload.dump();
  EXPECT_EQ(upload["status"], "complete");
  EXPECT_EQ(upload["sha256"], picked_sha) << "the other folder's file is " << other_sha;
  EXPECT_EQ(sha256_of(other), other_sha);
  EXPECT_TRUE(driver_->shows(kLastUserRow + "?.textContent.includes('report.bin') && !" + kLastUserRow +
                             ".textContent.includes('не отправлено')"))
      << driver_->read(kLastUserRow + "?.textContent");
}

TEST_F(SendingInWindow, AChosenFileDeletedBeforeSendingIsMarkedForThePersonToTakeOff) {
  start_paired();
  const TempFolder folder;
  const fs::path file = folder / "gone.bin";
  write_text(file, "soon gone");
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  fs::remove(file);

  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_typed("with the file"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-window-banner')?.textContent.startsWith('Файл «gone.bin» больше недоступен') === true"))
      << driver_->read("document.body.innerText");
  const std::string pill = "document.querySelector('.zun-composer-att-pill.is-unavailable')";
  EXPECT_TRUE(driver_->shows(pill + "?.textContent.includes('gone.bin') === true")) << driver_->read("document.querySelector('.zun-composer')?.innerText");
  EXPECT_EQ(driver_->read(kComposerValue), "with the file");
  screenshots_at_widths("main-window-chosen-file-gone");

  ASSERT_TRUE(click(R"(.zun-composer button[aria-label="Удалить gone.bin"])"));
  ASSERT_TRUE(driver_->shows("document.querySelectorAll('.zun-composer-att-pill').length === 0"));
  ASSERT_TRUE(click(".zun-composer-textarea"));
  keys({"Return"});
  const auto sent = driver_->wait_for("msg", since);
  ASSERT_TRUE(sent) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_EQ((*sent)["frame"]["text"], "with the file");
  EXPECT_FALSE(driver_->wait_for("upload_start", since, 500));
}

TEST_F(SendingInWindow, AnUploadTheAgentRefusesIsNamedInItsBubbleInRussian) {
  start_paired();
  const TempFolder folder;
  const fs::path file = sparse_file(folder, "report-20mb.bin", 20'000'000);
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));

  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "bad_upload"}}).contains("error"));
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(send_typed("the report"));
  const std::string unsent = kLastUserRow + "?.querySelector('[role=alert]')?.textContent";
  ASSERT_TRUE(driver_->shows(unsent + " === 'Файл «report-20mb.bin» не отправлен: агент не принял его'", 60s))
      << driver_->read(kLastUserRow + "?.innerText") << "\n" << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read("document.querySelector('.zun-window-banner')?.textContent ?? ''"), "");
  EXPECT_FALSE(driver_->wait_for("msg", since, 500)) << "the message without its file did not go out";
}

}  // namespace
}  // namespace zun::test
