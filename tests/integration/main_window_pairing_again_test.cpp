// A second pairing link to an agent the program already has: the dialog says
// so and reconnects that agent on Enter instead of adding a copy; a second
// device of the same agent is still added when the person asks for it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

const std::string kPairingDialog = R"(document.querySelector('[aria-label="Подключение агента Zun Desktop"]'))";
const std::string kRailCount = "document.querySelectorAll('.zun-rail-item').length";

class PairingAgain : public PairedWindow {
 protected:
  // Hands the program a new link to the same agent and waits for the dialog to take Enter.
  void hand_over_another_link() {
    const auto pairing = driver_->ask({{"op", "pairing"}});
    ASSERT_TRUE(pairing) << driver_->last_error();
    EXPECT_EQ(second_launch({(*pairing)["link"].get<std::string>()}).status, 0);
    ASSERT_TRUE(driver_->shows(kPairingDialog + "?.textContent.includes('Этот агент уже подключён') === true"))
        << driver_->read("document.body.innerText");
    ASSERT_TRUE(driver_->shows("[...document.querySelectorAll('button')].some((b) => b.textContent === 'Переподключить' && !b.disabled)"));
  }
};

TEST_F(PairingAgain, ALinkToAnAgentPairedAlreadyReconnectsItUnlessASecondDeviceIsAsked) {
  start_paired();
  ASSERT_NO_FATAL_FAILURE(hand_over_another_link());
  screenshots_at_widths("main-window-pairing-same-agent");
  int since = driver_->last_seq();
  keys({"Return"});
  ASSERT_TRUE(driver_->shows(kPairingDialog + " === null")) << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read(kRailCount), 1);
  EXPECT_FALSE(driver_->wait_for("pair", since, 1000)) << "no new pairing was asked";

  ASSERT_NO_FATAL_FAILURE(hand_over_another_link());
  ASSERT_TRUE(click_on("[...document.querySelectorAll('button')].find((b) => b.textContent === 'Добавить ещё одно устройство')"));
  EXPECT_TRUE(driver_->shows(kRailCount + " === 2", 30s)) << driver_->read("document.body.innerText");
}

// What the program (and the web engine under it) wrote in the person's home,
// with its permission bits, where anyone but the owner could read or enter it.
std::string reachable_by_others(const std::filesystem::path& home) {
  std::string found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    if ((info.st_mode & 077) == 0) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    found += entry.path().string() + " " + mode + "\n";
  }
  return found;
}

TEST_F(PairingAgain, WhatAPairingLeavesOnDiskIsTheOwnersAlone) {
  start_paired();
  const std::filesystem::path storage = home_.data_dir() / "webview" / "localstorage";
  // The agent's index reaches the web engine's storage on disk.
  ASSERT_TRUE(eventually([&] {
    std::error_code missing;
    return std::filesystem::is_directory(storage, missing) && !std::filesystem::is_empty(storage, missing);
  }, 30s)) << "no page storage under " << storage;
  app_->terminate();
  EXPECT_EQ(reachable_by_others(home_.root()), "");
}

// An agent added while the person types to another one waits in the rail: the
// conversation and the keys stay with the agent the draft is for.
TEST_F(PairingAgain, AnAgentAddedWhileADraftIsTypedDoesNotTakeTheConversation) {
  start_paired();
  const std::string composer = "document.querySelector('.zun-composer-textarea')";
  ASSERT_TRUE(driver_->shows("document.activeElement === " + composer));
  type_text("DRAFT-Z");
  ASSERT_TRUE(driver_->shows(composer + ".value === 'DRAFT-Z'"));

  ASSERT_NO_FATAL_FAILURE(hand_over_another_link());
  ASSERT_TRUE(click_on("[...document.querySelectorAll('button')].find((b) => b.textContent === 'Добавить ещё одно устройство')"));
  ASSERT_TRUE(driver_->shows(kRailCount + " === 2 && " + kPairingDialog + " === null", 30s)) << driver_->read("document.body.innerText");
  type_text("QX");
  EXPECT_TRUE(driver_->shows(composer + ".value === 'DRAFT-ZQX'")) << driver_->read(composer + ".value");
  EXPECT_EQ(driver_->read("[...document.querySelectorAll('.zun-rail-item')].findIndex((e) => e.classList.contains('is-active'))"), 0);
}

}  // namespace
}  // namespace zun::test
