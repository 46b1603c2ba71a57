#pragma once
// A fixture for tests that use the real program as a person would after
// pairing it with the agent double: the program started with a pairing link
// and paired with Enter, keys and clicks through xdotool, the page read
// through the web engine's remote inspector, and screenshots to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/program_driver.hpp"
#include "support/program_fixture.hpp"
#include "support/screen.hpp"

namespace zun::test {

class PairedWindow : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    if (IsSkipped()) return;
    driver_ = std::make_unique<Driver>();
  }
  void TearDown() override {
    if (app_) app_->terminate();
    app_.reset();
    driver_.reset();
  }

  // Starts the program, run through `launcher` (a command that runs the rest
  // of its arguments), with `args`.
  void start_with(std::vector<std::string> args, const std::vector<std::string>& extra_env = {},
                  const std::vector<std::string>& launcher = {}) {
    auto env = home_.env();
    env.push_back("WEBKIT_INSPECTOR_HTTP_SERVER=" + driver_->inspector());
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    args.insert(args.begin(), program_path());
    args.insert(args.begin(), launcher.begin(), launcher.end());
    app_ = std::make_unique<ProgramProcess>(ProcessOptions{.argv = args, .extra_env = env});
    ASSERT_TRUE(eventually([] { return map_state(kMainTitle) == "IsViewable"; }, 30s)) << app_->stderr_text();
    // The window is up long before its page on a busy machine: the web
    // engine's processes start first (half a minute at a load of fifty), then
    // the page's script runs. A step taken before the page has drawn finds
    // nothing to click and nothing to read.
    ASSERT_TRUE(driver_->shows("document.getElementById('root')?.firstChild != null", 120s))
        << "the page never drew: " << driver_->last_error();
  }

  // Starts the program with a pairing link and pairs with Enter, as a first-time user.
  void start_paired(const std::vector<std::string>& extra_env = {}, const std::vector<std::string>& launcher = {}) {
    const auto pairing = driver_->ask(pairing_request_);
    ASSERT_TRUE(pairing) << driver_->last_error();
    ASSERT_NO_FATAL_FAILURE(start_with({(*pairing)["link"].get<std::string>()}, extra_env, launcher));
    ASSERT_TRUE(driver_->shows(R"(document.querySelector('[aria-label="Подключение агента Zun Desktop"]') !== null)", 30s));
    // The dialog a link opened holds the focus; "Подключить" takes Enter after a second in view.
    ASSERT_TRUE(driver_->shows("document.activeElement?.getAttribute('aria-label') === 'Подключение агента Zun Desktop'"
                               " && [...document.activeElement.querySelectorAll('button')].some((b) => b.textContent === 'Подключить' && !b.disabled)"));
    keys({"Return"});
    ASSERT_TRUE(driver_->shows("document.querySelectorAll('.zun-rail-item').length === 1"
                               " && document.querySelector('.zun-composer-textarea') !== null"
                               " && !document.querySelector('.zun-rail-item').title.includes('Оффлайн')",
                               30s))
        << driver_->read("document.body.innerText");
  }

  // The agent writes `frame` to the program, as an agent host would.
  void agent_sends(const nlohmann::json& frame) {
    const nlohmann::json answer = driver_->control_call("POST", "/send", {{"frame", frame}});
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
  }

  // The person types `text` in the message field and sends it; the agent gets
  // a message within half a minute (`whole`: this very text, every letter).
  void message_reaches_agent(const std::string& text, bool whole = false) {
    // Only the messages the agent received: the whole log carries every picture and history page.
    const auto received = driver_->ask({{"op", "log"}, {"t", "msg"}, {"dir", "in"}});
    ASSERT_TRUE(received.has_value()) << driver_->last_error();
    const int since = received->empty() ? 0 : received->back()["seq"].get<int>();
    ASSERT_TRUE(click(".zun-composer-textarea"));
    type_text(text);
    keys({"Return"});
    const auto sent = driver_->wait_for("msg", since, 30'000);
    ASSERT_TRUE(sent.has_value()) << "the typed message never reached the agent: " << driver_->last_error();
    if (whole) {
      EXPECT_EQ((*sent)["frame"].value("text", ""), text);
    }
  }

  // Alt+Space, and the launcher is up with the one agent and the focus in its field.
  void open_launcher() {
    tool_output({"/usr/bin/xdotool", "key", "alt+space"});
    ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }));
    ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-ql-textarea')"
                               " && document.querySelectorAll('.zun-ql-agent-pill').length === 1",
                               20s, "quick-launcher"))
        << driver_->read("document.body.innerText", "quick-launcher");
  }

  // The one agent in the rail, online.
  static inline const std::string kAgentOnline = "document.querySelectorAll('.zun-rail-item').length === 1"
                                                 " && !document.querySelector('.zun-rail-item').title.includes('Оффлайн')";

  // What the driver is asked for the pairing link (see programDriver.mjs).
  nlohmann::json pairing_request_ = {{"op", "pairing"}};

  static void keys(const std::vector<std::string>& keys, const std::string& title = kMainTitle) {
    std::vector<std::string> argv = {"/usr/bin/xdotool", "windowactivate", "--sync", find_window_id(title), "key"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    tool_output(argv);
  }

  // Moves the pointer to the middle of the element and clicks it.
  ::testing::AssertionResult click(const std::string& selector, const std::string& title = kMainTitle) {
    return click_on("document.querySelector(" + js_text(selector) + ")", title);
  }
  // Waits for the element to stand still (drawers slide in) with nothing over
  // its middle, clicks there, and waits for the page to have taken the press,
  // so the next step reads what this click did. A press that reached another
  // element, or none, fails with what the page saw.
  ::testing::AssertionResult click_on(const std::string& element, const std::string& title = kMainTitle) {
    const std::string where = "(() => { const e = " + element +
                              "; if (!e) return null; e.scrollIntoView({block: 'nearest'}); const r = e.getBoundingClientRect();"
                              " const x = Math.round(r.x + r.width / 2), y = Math.round(r.y + r.height / 2);"
                              " const top = document.elementFromPoint(x, y);"
                              " return top && (top === e || e.contains(top)) ? [x, y] : null; })()";
    const std::string window = title == kMainTitle ? "main" : "quick-launcher";
    nlohmann::json at;
    const bool still = eventually([&] {
      const nlohmann::json before = driver_->read(where, window);
      std::this_thread::sleep_for(250ms);
      at = driver_->read(where, window);
      return at.is_array() && at == before;
    });
    if (!still) {
      return ::testing::AssertionFailure() << "not clickable: " << element << "; under its middle: "
                                           << driver_->read(what_is_under(element), window);
    }
    // The press is matched to the element as it is now: one the page replaced
    // meanwhile does not count as clicked.
    const int press = ++presses_;
    const bool armed = driver_->read("(() => { const e = " + element + "; window.__zunPress = null;"
                                     " const seen = (event) => { if (window.__zunPressId !== " + std::to_string(press) + ") return;"
                                     " window.__zunPressId = 0; document.removeEventListener('mousedown', seen, true); const t = event.target;"
                                     " window.__zunPress = {hit: event.composedPath().includes(e),"
                                     " on: t.tagName + (t.id ? '#' + t.id : '') + '.' + String(t.className), x: event.clientX, y: event.clientY}; };"
                                     " window.__zunPressId = " + std::to_string(press) + ";"
                                     " document.addEventListener('mousedown', seen, {capture: true}); return true; })()",
                                     window) == true;
    if (!armed) return ::testing::AssertionFailure() << "the page could not be read before the click: " << driver_->last_error();
    // Without the window's id xdotool would take the place as one on the screen.
    const std::string id = find_window_id(title);
    if (id.empty()) return ::testing::AssertionFailure() << "no window titled " << title << " to click in";
    tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", id});
    tool_output({"/usr/bin/xdotool", "mousemove", "--window", id, std::to_string(at[0].get<int>()),
                 std::to_string(at[1].get<int>()), "click", "1"});
    nlohmann::json seen;
    eventually([&] {
      seen = driver_->read("window.__zunPress", window);
      return seen.is_object();
    });
    if (!seen.is_object()) return ::testing::AssertionFailure() << "the page got no press at " << at.dump();
    if (seen["hit"] != true) {
      return ::testing::AssertionFailure() << "the press at " << at.dump() << " reached " << seen.dump() << ", not "
                                           << element;
    }
    return ::testing::AssertionSuccess();
  }

  // Types `text` into the field that has the keyboard and reads the field
  // back as a person reads what they typed before sending it. A loaded window
  // can take a Cyrillic key while xdotool has the keyboard's group switched
  // for another and show another letter: what does not read back, once it has
  // stopped changing, is cleared and typed again.
  ::testing::AssertionResult type_and_read_back(const std::string& text) {
    const std::string value = "document.activeElement?.value ?? null";
    const nlohmann::json before = driver_->read(value);
    if (!before.is_string()) return ::testing::AssertionFailure() << "no text field has the keyboard";
    const std::string wanted = before.get<std::string>() + text;
    const std::string shows_wanted = value + " === " + js_text(wanted);
    std::string to_type = text;
    nlohmann::json shown;
    for (int attempt = 0; attempt < 3; ++attempt) {
      type_text(to_type);
      if (driver_->shows(shows_wanted, 5s)) return ::testing::AssertionSuccess();
      eventually([&] {
        const nlohmann::json earlier = driver_->read(value);
        std::this_thread::sleep_for(1s);
        shown = driver_->read(value);
        return shown == earlier;
      }, 20s);
      if (shown == wanted) return ::testing::AssertionSuccess();
      // Back over every letter shown: a key chord would be read in whichever
      // layout the typing left the keyboard in.
      const nlohmann::json letters = driver_->read("[...(document.activeElement?.value ?? '')].length");
      tool_output({"/usr/bin/xdotool", "key", "--repeat", std::to_string(letters.is_number() ? letters.get<int>() : 0),
                   "--delay", "20", "BackSpace"},
                  60s);
      if (!driver_->shows(value + " === ''")) return ::testing::AssertionFailure() << "the field could not be cleared";
      to_type = wanted;
    }
    return ::testing::AssertionFailure() << "typed " << js_text(wanted) << ", the field reads " << shown.dump();
  }

  // Saves a first PIN in the settings as a person types it; saving it locks the window.
  void save_first_pin(const std::string& pin) {
    ASSERT_TRUE(click(R"(button[aria-label="Настройки"])"));
    const std::string tab = "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === 'Безопасность')";
    ASSERT_TRUE(driver_->shows(tab + " !== undefined"));
    ASSERT_TRUE(click_on(tab));
    for (const char* field : {"zun-pin-new", "zun-pin-repeat"}) {
      ASSERT_TRUE(click(std::string("#") + field));
      ASSERT_TRUE(driver_->shows("document.activeElement?.id === " + js_text(field)))
          << "the focus is on " << driver_->read("document.activeElement?.outerHTML.slice(0, 200) ?? null");
      type_text(pin);
    }
    keys({"Return"});
  }

  // Types the PIN on the lock screen as a person would.
  void unlock_with(const std::string& pin) {
    ASSERT_TRUE(click(R"([aria-label="PIN-код разблокировки"])"));
    type_text(pin);
    keys({"Return"});
  }

  static unsigned long active_window() {
    const std::string active = tool_output({"/usr/bin/xdotool", "getactivewindow"});
    return active.empty() ? 0 : std::stoul(active);
  }

  // Waits for a dialog to take the keyboard from the main window.
  static void wait_for_a_dialog() {
    const std::string main_id = find_window_id(kMainTitle);
    ASSERT_NE(main_id, "") << "no main window";
    ASSERT_TRUE(eventually([&] {
      const unsigned long active = active_window();
      return active != 0 && active != std::stoul(main_id);
    }, 20s)) << "no dialog";
    std::this_thread::sleep_for(500ms);
  }

  // Presses Return in the dialog that has the keyboard, as a person does who
  // sees the dialog still open: the location entry's completion takes a
  // Return that comes before it has settled, however long it is given on a
  // busy machine. Only the dialog closes itself, so a dialog still holding
  // the keyboard after a while has not taken the key, and a second one
  // cannot reach the window behind it.
  static void press_return_until_the_dialog_closes() {
    const unsigned long dialog = active_window();
    for (int presses = 0; presses < 3; ++presses) {
      tool_output({"/usr/bin/xdotool", "key", "Return"});
      if (eventually([&] { return active_window() != dialog; }, 8s)) return;
    }
    ADD_FAILURE() << "the dialog kept the keyboard after three presses of Return";
  }

  // Waits for the save dialog to take the keyboard from the main window, types
  // a full path over the proposed name and saves there.
  static void save_in_dialog_as(const std::filesystem::path& target) {
    ASSERT_NO_FATAL_FAILURE(wait_for_a_dialog());
    tool_output({"/usr/bin/xdotool", "key", "ctrl+a"});
    type_text(target.string());
    press_return_until_the_dialog_closes();
  }

  // Chooses `file` in the program's open dialog through its location entry,
  // and waits for it under the composer.
  void choose_in_open_dialog(const std::filesystem::path& file) {
    ASSERT_TRUE(click(R"(.zun-composer button[title="Прикрепить файл"])"));
    ASSERT_NO_FATAL_FAILURE(wait_for_a_dialog());
    const std::string name = file.filename().string();
    if (std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      tool_output({"/usr/bin/xdotool", "key", "ctrl+l"});
      type_text(file.string());
      std::this_thread::sleep_for(1s);
      press_return_until_the_dialog_closes();
    } else {
      choose_only_file_of(file.parent_path());
    }
    ASSERT_TRUE(driver_->shows("[...document.querySelectorAll('.zun-composer-att-name')].some((e) => e.textContent === " +
                               js_text(name) + ")"))
        << driver_->read("document.body.innerText");
  }

  // In an open dialog that has the keyboard: types `folder` in the location
  // entry and chooses the one file in it. xdotool types a letter the keyboard
  // map lacks by binding it to a spare key for a moment; a dialog busy listing
  // a large folder reads the key after the binding is gone and drops the
  // letter, so the person types the folder and lets the dialog complete the
  // file. A Return before the completion has settled is taken by it, not by
  // the dialog.
  static void choose_only_file_of(const std::filesystem::path& folder) {
    tool_output({"/usr/bin/xdotool", "key", "ctrl+l"});
    type_text(folder.string() + "/");
    std::this_thread::sleep_for(1s);
    tool_output({"/usr/bin/xdotool", "key", "Tab"});
    std::this_thread::sleep_for(1s);
    press_return_until_the_dialog_closes();
  }

  static std::string sha256_of(const std::filesystem::path& file) {
    const std::string out = tool_output({"/usr/bin/sha256sum", file.string()}, 20s);
    return out.substr(0, out.find(' '));
  }

  // For a person to look at; nothing is asserted on the picture. Taken once
  // the page has its frame and the screen has taken it.
  void screenshot(const std::string& name) {
    driver_->read("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
    save_screen_picture(build_path(name));
  }

  // The main window at 640 px wide and at 1280x800, one picture each ("name-640.png", "name-1280.png"); it is left at 1280x800.
  void screenshots_at_widths(const std::string& name) {
    for (const int width : {640, 1280}) {
      tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), std::to_string(width), "800"});
      screenshot(name + "-" + std::to_string(width) + ".png");
    }
  }

  std::unique_ptr<Driver> driver_;
  std::unique_ptr<ChildProcess> app_;

 private:
  static std::string what_is_under(const std::string& element) {
    return "(() => { const e = " + element + "; if (!e) return 'no such element'; const r = e.getBoundingClientRect();"
           " const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
           " return [r.x, r.y, r.width, r.height, top ? top.tagName + '.' + String(top.className) : null]; })()";
  }
  int presses_ = 0;
};

}  // namespace zun::test
