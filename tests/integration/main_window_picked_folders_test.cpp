// Files picked from many folders in the real program, running with few
// descriptors to spare: a folder is held only while a file of it waits to be
// sent, so picking on and on keeps working, and what is sent reaches the agent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

namespace fs = std::filesystem;

std::size_t open_descriptors(pid_t pid) {
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(fds), fs::directory_iterator()));
}

// What each descriptor leads to, for a failure to show what was held.
std::string descriptor_targets(pid_t pid) {
  std::string targets;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code unreadable;
    targets += entry.path().filename().string() + " -> " + fs::read_symlink(entry.path(), unreadable).string() + "\n";
  }
  return targets;
}

const std::string kPills = "document.querySelectorAll('.zun-composer-att-pill').length";

TEST_F(PairedWindow, FilesPickedOneFolderAfterAnotherKeepShowingUnderALowDescriptorLimit) {
  ASSERT_NO_FATAL_FAILURE(start_paired());
  const TempFolder home;
  const auto picked_in = [&](int n) {
    const fs::path folder = home / ("folder-" + std::to_string(n));
    fs::create_directories(folder);
    const fs::path file = folder / ("note-" + std::to_string(n) + ".txt");
    write_text(file, "note " + std::to_string(n));
    return file;
  };
  const auto pick_and_take_off = [&](int n) {
    const fs::path file = picked_in(n);
    ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file))
        << "pick " << n << " of a program holding\n" << descriptor_targets(app_->pid());
    ASSERT_TRUE(click(R"(.zun-composer button[aria-label="Удалить )" + file.filename().string() + R"("])"));
    ASSERT_TRUE(driver_->shows(kPills + " === 0"));
  };
  // A first pick, before the limit, opens what the dialog and the engine keep
  // for the rest of the run (a folder watch, the mount table, the engine's
  // memory readings); its folder is let go a moment after it is taken off.
  ASSERT_NO_FATAL_FAILURE(pick_and_take_off(0));
  std::this_thread::sleep_for(5s);
  // What the program holds now and a dozen more: the open dialog's own needs
  // fit, a descriptor kept for every folder ever picked does not.
  const std::size_t limit = open_descriptors(app_->pid()) + 12;
  ASSERT_EQ(run_process({.argv = {"/usr/bin/prlimit", "--pid", std::to_string(app_->pid()),
                                  "--nofile=" + std::to_string(limit) + ":" + std::to_string(limit)}},
                        10s)
                .status,
            0);

  // Picked and taken off the message again, folder after folder.
  for (int n = 1; n < 19; ++n) ASSERT_NO_FATAL_FAILURE(pick_and_take_off(n));
  // Picked and sent: the agent has both files' bytes.
  const int since = driver_->last_seq();
  for (int n = 19; n < 21; ++n) ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(picked_in(n)));
  ASSERT_TRUE(driver_->shows(kPills + " === 2"));
  ASSERT_TRUE(click(R"(.zun-composer-textarea)"));
  ASSERT_TRUE(type_and_read_back("две заметки"));
  keys({"Return"});
  const auto sent = driver_->wait_for("msg", since);
  ASSERT_TRUE(sent) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
  EXPECT_EQ((*sent)["frame"]["text"], "две заметки");
  EXPECT_NE(sent->dump().find("note-19.txt"), std::string::npos) << sent->dump();
  EXPECT_NE(sent->dump().find("note-20.txt"), std::string::npos) << sent->dump();
}

}  // namespace
}  // namespace zun::test
