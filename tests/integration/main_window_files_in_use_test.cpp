// Files in the real program after pairing, used as a person would: a file of
// the session saved through the save dialog, a file over 16 MiB chosen in the
// open dialog and uploaded in chunks, a launcher request naming a path the
// program never handed out, and the agent's key in a session without the
// user keyring. Keys and clicks go through xdotool; what the agent received is
// read from the double's frame log, what the window shows from its page
// through the web engine's remote inspector.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "support/fake_tray_host.hpp"
#include "support/temp_folder.hpp"
#include "support/window_in_use.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;


TEST_F(MainWindowInUse, ASessionFileIsListedAndSavedWithTheAgentsBytes) {
  start_paired();
  std::string bytes(196'608 + 5, '\0');
  std::mt19937 random(7);
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  const TempFolder folder;
  test::write_text(folder / "expected.bin", bytes);
  const auto welcome = driver_->ask({{"op", "log"}, {"t", "welcome"}, {"dir", "out"}});
  ASSERT_TRUE(welcome && !welcome->empty()) << driver_->last_error();
  const std::string session = welcome->back()["frame"]["session_key"];
  driver_->control_call("POST", "/archive",
                        {{"id", "file-1"},
                         {"name", "report.bin"},
                         {"mime", "application/octet-stream"},
                         {"sessionKey", session},
                         {"dataBase64", base64_encode(as_bytes(bytes))}});

  keys({"ctrl+i"});
  ASSERT_TRUE(driver_->shows("[...document.querySelectorAll('.zun-ins-tab')].some((t) => t.textContent.startsWith('Файлы сессии'))"))
      << driver_->read("document.body.innerText");
  ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-ins-tab')].find((t) => t.textContent.startsWith('Файлы сессии'))"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ins-card-title')?.textContent === 'report.bin'"))
      << driver_->read("document.querySelector('.zun-ins-root')?.innerText");
  screenshot("main-window-session-files.png");

  ASSERT_TRUE(click_on(by_text(".zun-ins-action-btn", "Сохранить на диск")));
  // The save dialog proposes the file's name; a full path typed over it saves there.
  const fs::path target = folder / "saved.bin";
  ASSERT_NO_FATAL_FAILURE(save_in_dialog_as(target));
  ASSERT_TRUE(eventually([&] { return fs::exists(target) && fs::file_size(target) == bytes.size(); }, 20s));
  EXPECT_EQ(sha256_of(target), sha256_of(folder / "expected.bin"));
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-ins-root')?.innerText.includes('Сохранено: report.bin')"))
      << driver_->read("document.querySelector('.zun-ins-root')?.innerText");
}

TEST_F(MainWindowInUse, AFileOverSixteenMiBIsChosenInTheOpenDialogAndUploadedInChunks) {
  start_paired();
  const TempFolder folder;
  const fs::path file = folder / "report-20mb.bin";
  std::string bytes(20'000'000, '\0');
  std::mt19937 random(11);
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  test::write_text(file, bytes);

  ASSERT_TRUE(click(R"(.zun-composer button[title="Прикрепить файл"])"));
  ASSERT_NO_FATAL_FAILURE(wait_for_a_dialog());
  EXPECT_EQ(tool_output({"/usr/bin/xdotool", "getactivewindow", "getwindowname"}), "Выбрать файлы\n");
  tool_output({"/usr/bin/xdotool", "key", "ctrl+l"});
  type_text(file.string());
  std::this_thread::sleep_for(1s);
  screenshot("main-window-open-dialog.png");
  press_return_until_the_dialog_closes();
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-composer-att-name')?.textContent === " +
                             js_text(file.filename().string())))
      << driver_->read("document.querySelector('.zun-composer')?.innerText");
  screenshot("main-window-chosen-file.png");

  const int since = driver_->last_seq();
  ASSERT_TRUE(click(".zun-composer-textarea"));
  type_text("the report");
  keys({"Return"});
  const auto start = driver_->wait_for("upload_start", since);
  ASSERT_TRUE(start) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_EQ((*start)["frame"]["size"], bytes.size());
  EXPECT_EQ((*start)["frame"]["name"], file.filename().string());
  const std::string upload_id = (*start)["frame"]["id"];

  // 256 KiB at a time, every byte as it is on disk. On a loaded machine the
  // slices take a while: the double's account of the upload is followed.
  Json upload;
  ASSERT_TRUE(eventually([&] {
    for (const Json& each : driver_->control_call("GET", "/uploads")) {
      if (each["id"] == upload_id) upload = each;
    }
    return upload.is_object() && upload["status"] != "receiving";
  }, 180s)) << upload.dump() << "\n" << driver_->read("document.body.innerText");
  EXPECT_EQ(upload["status"], "complete");
  EXPECT_EQ(upload["seq"], (bytes.size() + 262'143) / 262'144);
  EXPECT_EQ(upload["sha256"], sha256_of(file));

  const auto message = driver_->wait_for("msg", since);
  ASSERT_TRUE(message) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_NE((*message)["frame"].dump().find(upload_id), std::string::npos) << (*message)["frame"].dump();
  EXPECT_NE((*message)["frame"].dump().find("the report"), std::string::npos) << (*message)["frame"].dump();
}

TEST_F(MainWindowInUse, ALauncherRequestNamingAPathTheProgramDidNotHandOutSendsNothing) {
  start_paired();
  const auto welcome = driver_->ask({{"op", "log"}, {"t", "welcome"}, {"dir", "out"}});
  ASSERT_TRUE(welcome && !welcome->empty()) << driver_->last_error();
  const int since = driver_->last_seq();
  // The web engine's own storage (it holds the PIN's hash) by a relative path, and a file of the system.
  for (const std::string path : {"webview/localstorage/zun-app_app_0.localstorage", "/etc/passwd"}) {
    const std::string reply = "window.reply_" + std::to_string(path.size());
    driver_->read(
        "(() => { const c = new BroadcastChannel('zun-desktop-launcher');"
        " c.onmessage = (e) => { if (e.data?.req === 'path-probe') { " + reply + " = e.data.error ?? 'sent'; c.close(); } };"
        " c.postMessage({ type: 'send', req: 'path-probe', payload: { agentId: " +
            welcome->back()["frame"]["device_id"].dump() +
            ", text: 'look', attachments: [{ id: 'x', kind: 'file', name: 'x', mime: 'text/plain', sizeBytes: 10, localPath: " +
            js_text(path) + " }], hideAfterSend: true } }); return true; })()",
        "quick-launcher");
    EXPECT_TRUE(driver_->shows("String(" + reply + ").includes('Файл недоступен')", 20s, "quick-launcher"))
        << path << ": " << driver_->read(reply, "quick-launcher");
  }
  EXPECT_FALSE(driver_->wait_for("upload_start", since, 2000)) << "no upload began";
  EXPECT_FALSE(driver_->wait_for("msg", since, 500)) << "nothing reached the agent";
}

TEST_F(MainWindowInUse, InASessionWithoutTheUserKeyringTheAgentsKeySurvivesADamagedVault) {
  FakeTrayHost tray;
  const std::vector<std::string> own_session = {"/usr/bin/keyctl", "session", "-"};
  const std::string notice = "this session's keyring does not link the user keyring";
  start_paired(own_session);
  // Time for the web engine to put the agent list on disk, then "Выход" as a person would.
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(click_tray_item(tray, "Выход"));
  ASSERT_TRUE(app_->wait_for_exit(20s));
  const std::string first_run = app_->stderr_text();
  EXPECT_NE(first_run.find(notice), std::string::npos) << first_run;
  EXPECT_EQ(first_run.find(notice), first_run.rfind(notice)) << "said once";

  const fs::path vault = home_.root() / "config" / "com.brivalo.desktop" / "vault.enc";
  std::string sealed = test::read_text(vault);
  ASSERT_FALSE(sealed.empty());
  sealed[sealed.size() / 2] ^= 0x01;
  test::write_text(vault, sealed);

  // The next start reads the agent's key from the keyring and connects again.
  ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(start_with({}, own_session));
  ASSERT_TRUE(driver_->shows("document.querySelectorAll('.zun-rail-item').length === 1"
                             " && !document.querySelector('.zun-rail-item').title.includes('Оффлайн')",
                             30s))
      << driver_->read("document.body.innerText") << "\n" << app_->stderr_text();
  EXPECT_TRUE(driver_->wait_for("hello", since)) << driver_->last_error();
}

}  // namespace
}  // namespace zun::test
