// The real program after pairing, as a person meets it around the quick
// launcher and a narrow window: where the keys go after a launcher request,
// and what stays in reach at the window's least size. Keys and clicks go
// through xdotool; the page is read through the web engine's remote inspector.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/paired_window.hpp"
#include "support/temp_folder.hpp"

namespace zun::test {
namespace {

using MainWindowAround = PairedWindow;

TEST_F(MainWindowAround, KeysTypedAfterALauncherRequestReachAWindowThatShowsThem) {
  start_paired();
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(open_launcher());
  type_text("first request");
  tool_output({"/usr/bin/xdotool", "key", "Return"});
  const auto asked = driver_->ask({{"op", "wait"}, {"t", "msg"}, {"dir", "in"}, {"since", since}, {"timeoutMs", 20000}});
  ASSERT_TRUE(asked) << driver_->last_error();
  EXPECT_EQ((*asked)["frame"]["text"], "first request");
  // Enter raised the main window; the person goes on typing at once.
  // The main window is looked up on every try: one run of the search came
  // back empty here, and an empty id is no window, not a crash of the test.
  ASSERT_TRUE(eventually([&] {
    const unsigned long active = active_window();
    const std::string main_id = find_window_id(kMainTitle);
    return active != 0 && !main_id.empty() && active == std::stoul(main_id);
  }, 20s)) << "the main window was not raised";
  type_text("and more");
  const std::string in_main = "document.querySelector('.zun-composer-textarea')?.value === 'and more'";
  const std::string in_launcher = "document.querySelector('.zun-ql-textarea')?.value === 'and more'";
  const bool reached = eventually([&] {
    return driver_->read(in_main) == true ||
           (map_state(kLauncherTitle) == "IsViewable" && driver_->read(in_launcher, "quick-launcher") == true);
  }, 10s);
  screenshot("main-window-after-launcher-enter.png");
  EXPECT_TRUE(reached) << "composer: " << driver_->read("document.querySelector('.zun-composer-textarea')?.value")
                       << ", focus: " << driver_->read("document.activeElement?.className")
                       << ", launcher: " << map_state(kLauncherTitle);
  // Nothing stands over the main window holding no focus.
  EXPECT_TRUE(map_state(kLauncherTitle) != "IsViewable" ||
              driver_->read("document.hasFocus()", "quick-launcher") == true);
}

TEST_F(MainWindowAround, TheLaunchersFileDialogSpeaksTheProgramsLanguageAndItsChoiceArrives) {
  start_paired();
  const std::filesystem::path file = home_.root() / "docs" / "план.txt";
  std::filesystem::create_directories(file.parent_path());
  write_text(file, "пункты");
  ASSERT_NO_FATAL_FAILURE(open_launcher());
  ASSERT_TRUE(click(R"(.zun-ql-tool-btn[title="Прикрепить файл"])", kLauncherTitle));
  std::string title;
  ASSERT_TRUE(eventually([&] {
    const unsigned long active = active_window();
    title = active == 0 ? "" : tool_output({"/usr/bin/xdotool", "getwindowname", std::to_string(active)});
    if (!title.empty() && title.back() == '\n') title.pop_back();
    return title != kLauncherTitle && !title.empty();
  }, 20s)) << "no dialog";
  EXPECT_EQ(title, "Выбрать файлы");
  screenshot("launcher-open-dialog.png");
  std::this_thread::sleep_for(500ms);
  choose_only_file_of(file.parent_path());
  EXPECT_TRUE(driver_->shows("[...document.querySelectorAll('.zun-ql-att-name')].some((e) => e.textContent.trim() === 'план.txt')",
                             20s, "quick-launcher"))
      << driver_->read("document.body.innerText", "quick-launcher");
}

// The element's middle is in the window and the element itself (or a part of
// it) is what a click there meets: nothing covers it.
std::string reachable(const std::string& selector) {
  return "(() => { const e = document.querySelector(" + js_text(selector) + "); if (!e) return false;"
         " const r = e.getBoundingClientRect(); const x = r.x + r.width / 2, y = r.y + r.height / 2;"
         " if (r.width === 0 || x < 0 || y < 0 || x > innerWidth || y > innerHeight) return false;"
         " const hit = document.elementFromPoint(x, y); return hit === e || e.contains(hit); })()";
}

std::string hit_at(const std::string& selector) {
  return "(() => { const e = document.querySelector(" + js_text(selector) + "); if (!e) return 'none';"
         " const r = e.getBoundingClientRect(); const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
         " return JSON.stringify([r.x, r.y, r.width, r.height, hit?.className]); })()";
}

TEST_F(MainWindowAround, AtItsNarrowestTheWindowKeepsTheComposersHintOnOneLineAndItsSendButtonBesideTheInspector) {
  start_paired();
  const std::string id = find_window_id(kMainTitle);
  // Asked for less than the least: the window stops at its minimum.
  tool_output({"/usr/bin/xdotool", "windowsize", "--sync", id, "400", "300"});
  ASSERT_TRUE(driver_->shows("innerWidth === 640 && innerHeight === 480"))
      << driver_->read("innerWidth + 'x' + innerHeight");
  // The empty composer's hint stays on its one line: nothing of it is hidden
  // below the field's edge.
  const std::string field = "document.querySelector('.zun-composer-textarea')";
  EXPECT_TRUE(driver_->shows(field + ".value === '' && " + field + ".scrollHeight <= " + field + ".clientHeight"))
      << driver_->read("[" + field + ".scrollHeight, " + field + ".clientHeight]");
  ASSERT_TRUE(click(R"x(button[title="Инспектор (Cmd/Ctrl+I)"])x"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-inspector-slot') !== null"));
  screenshot("main-window-narrowest-inspector.png");
  EXPECT_TRUE(driver_->shows(reachable(".zun-composer-textarea") + " && " + reachable(".zun-send-btn")))
      << driver_->read(hit_at(".zun-composer-textarea")) << " " << driver_->read(hit_at(".zun-send-btn"));
}

}  // namespace
}  // namespace zun::test
