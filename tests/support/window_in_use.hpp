#pragma once
// The real program after pairing, with the test sound devices, as the tests
// of a window in daily use drive it: by the text of what is shown, and by the
// tray's menu as a panel clicks it.
#include <regex>
#include <string>
#include <vector>

#include "support/alsa_test_config.hpp"
#include "support/fake_tray_host.hpp"
#include "support/paired_window.hpp"

namespace zun::test {

// The first element of `selector` whose text is exactly `text`.
inline std::string by_text(const std::string& selector, const std::string& text) {
  return "[...document.querySelectorAll(" + js_text(selector) + ")].find((e) => e.textContent.trim() === " + js_text(text) + ")";
}

inline std::string tray_call(const FakeTrayHost& host, const std::string& object, std::vector<std::string> method) {
  std::vector<std::string> argv = {"/usr/bin/gdbus", "call", "--session", "--dest", host.items().front().service,
                                   "--object-path", object, "--method"};
  argv.insert(argv.end(), method.begin(), method.end());
  return tool_output(argv);
}

// Clicks the tray menu item with that label, as the panel would on a click.
inline bool click_tray_item(const FakeTrayHost& host, const std::string& label) {
  if (host.items().empty()) return false;
  std::smatch menu;
  const std::string reply = tray_call(host, host.items().front().path,
                                      {"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
  if (!std::regex_search(reply, menu, std::regex("objectpath '([^']+)'"))) return false;
  const std::string menu_path = menu[1];
  const std::string layout = tray_call(host, menu_path, {"com.canonical.dbusmenu.GetLayout", "int32 0", "int32 -1", "@as []"});
  std::smatch item;
  if (!std::regex_search(layout, item, std::regex(R"(\((\d+), \{[^}]*'label': <')" + label + "'>"))) return false;
  tray_call(host, menu_path, {"com.canonical.dbusmenu.Event", "int32 " + item[1].str(), "clicked", "<0>", "uint32 0"});
  return true;
}
class MainWindowInUse : public PairedWindow {
 protected:
  // The program, run through `launcher` (a command that runs the rest of its
  // arguments), with the test sound devices.
  void start_with(std::vector<std::string> args, const std::vector<std::string>& launcher = {}) {
    PairedWindow::start_with(std::move(args), {alsa_.env()}, launcher);
  }
  void start_paired(const std::vector<std::string>& launcher = {}) { PairedWindow::start_paired({alsa_.env()}, launcher); }

  AlsaTestConfig alsa_{AlsaDefault::kToneAndRecorder};
};

}  // namespace zun::test
