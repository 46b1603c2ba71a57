// Files picked from many folders in the real program, running with few
// descriptors to spare: a folder is held only while a file of it waits to be
// sent, so picking on and on keeps working, and what is sent reaches the agent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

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

// The desktop's list of recent files holding `files`, used at `when` (an
// ISO 8601 time): the open dialog shows the fifty used last together, from
// however many folders, for one choice.
void list_as_recent(const fs::path& data_home, const std::vector<fs::path>& files, const std::string& when) {
  fs::create_directories(data_home);
  std::ofstream xbel(data_home / "recently-used.xbel");
  xbel << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
          "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
          "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const fs::path& file : files) {
    xbel << "<bookmark href=\"file://" << file.string() << "\" added=\"" << when << "\" modified=\"" << when
         << "\" visited=\"" << when << "\"><info><metadata owner=\"http://freedesktop.org\"><mime:mime-type "
            "type=\"text/plain\"/><bookmark:applications><bookmark:application name=\"notes\" exec=\"&apos;notes "
            "%u&apos;\" modified=\""
         << when << "\" count=\"1\"/></bookmark:applications></metadata></info></bookmark>\n";
  }
  xbel << "</xbel>\n";
}

// A person picks 1,500 files, each in a folder of its own, fifty at a time
// from the open dialog's recent files, in a program allowed 1,024
// descriptors at most: every file is attached or named under the message
// with why it was not, and the open dialog still opens afterwards.
TEST_F(PairedWindow, FifteenHundredFilesFromAsManyFoldersAttachOrAreNamedAndTheDialogStillOpens) {
  constexpr int kFiles = 1500;
  constexpr int kAtOnce = 50;
  const TempFolder home;
  std::vector<fs::path> files;
  for (int n = 0; n < kFiles; ++n) {
    const fs::path folder = home / ("folder-" + std::to_string(n));
    fs::create_directories(folder);
    files.push_back(folder / ("note-" + std::to_string(n) + ".txt"));
    write_text(files.back(), "note " + std::to_string(n));
  }
  const fs::path data_home = home_.data_dir().parent_path();
  ASSERT_NO_FATAL_FAILURE(start_paired({}, {"/usr/bin/prlimit", "--nofile=1024:1024", "--"}));
  std::istringstream limits(tool_output(
      {"/usr/bin/prlimit", "--pid", std::to_string(app_->pid()), "--nofile", "--noheadings", "--output=SOFT,HARD"}));
  long soft = 0;
  long hard = 0;
  limits >> soft >> hard;
  ASSERT_EQ(soft, 1024);
  ASSERT_EQ(hard, 1024);

  const std::string unattached = "document.querySelectorAll('.zun-composer-unattached-list li').length";
  int attached = 0;
  int named = 0;
  for (int batch = 0; batch < kFiles / kAtOnce; ++batch) {
    // Used later than anything the dialog itself lists as used.
    const std::string when = "2030-01-01T00:" + std::string(batch < 10 ? "0" : "") + std::to_string(batch) + ":00Z";
    list_as_recent(data_home, {files.begin() + batch * kAtOnce, files.begin() + (batch + 1) * kAtOnce}, when);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(click(R"(.zun-composer button[title="Прикрепить файл"])")) << "pick " << batch;
    ASSERT_NO_FATAL_FAILURE(wait_for_a_dialog()) << "pick " << batch;
    tool_output({"/usr/bin/xdotool", "key", "alt+r"});
    std::this_thread::sleep_for(3s);
    tool_output({"/usr/bin/xdotool", "key", "ctrl+a"});
    std::this_thread::sleep_for(1s);
    press_return_until_the_dialog_closes();
    // Each of the fifty is attached or named.
    const std::string accounted = "(" + kPills + " - " + std::to_string(attached) + " + " + unattached + ")";
    ASSERT_TRUE(driver_->shows(accounted + " === " + std::to_string(kAtOnce), 60s))
        << "pick " << batch << ": " << driver_->read(kPills) << " attached, " << driver_->read(unattached) << " named";
    attached = driver_->read(kPills).get<int>();
    named += driver_->read(unattached).get<int>();
  }
  EXPECT_EQ(attached + named, kFiles);
  screenshots_at_widths("fifteen-hundred-picked");
  EXPECT_LT(open_descriptors(app_->pid()), 1024u) << descriptor_targets(app_->pid());

  // The dialog opens again, and what is picked there is attached.
  const fs::path one_more = home / "one-more.txt";
  write_text(one_more, "one more");
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(one_more)) << attached << " attached, " << named << " named";
}

}  // namespace
}  // namespace zun::test
