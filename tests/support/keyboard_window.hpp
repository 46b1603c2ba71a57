#pragma once
// The real program after pairing, with the accessibility bridge on and the
// test sound devices, for tests of where the keyboard is: read as a screen
// reader hears it, moved as Tab and Return move it.
#include <string>

#include "support/accessibility_tree.hpp"
#include "support/alsa_test_config.hpp"
#include "support/delivery_window.hpp"

namespace zun::test {

inline const std::string kMessageField = "Сообщение агенту";

class KeyboardInWindow : public DeliveryWindow {
 protected:
  // The harness turns the accessibility bridge off for every other test.
  void start_paired_here() { ASSERT_NO_FATAL_FAILURE(start_paired({"NO_AT_BRIDGE=0", alsa_.env()})); }

  // What has the keyboard, as the accessibility bus tells it: "role 'name'".
  std::string keyboard_place() {
    std::string place = "nothing";
    eventually(
        [&] {
          const auto tree = read_accessibility_tree("zun-desktop");
          if (!tree) return false;
          const AccessibleNode* focused = tree->keyboard();
          place = focused ? focused->role + " '" + focused->name + "'" : "nothing";
          return focused && focused->role == "entry" && focused->name == kMessageField;
        },
        20s);
    return place;
  }

  // Focuses the control as Tab would bring a person there and presses Return
  // on it. Right after pairing, the window hands the keyboard to the new
  // agent's message field once it shows that agent: the control is focused
  // again until it keeps the keyboard with the window active.
  void press_on(const std::string& element) {
    const std::string focused = "(() => { const e = " + element + "; return e !== null && e !== undefined && document.activeElement === e; })()";
    ASSERT_TRUE(eventually([&] {
      driver_->read("(() => { const e = " + element + "; e?.focus(); return true; })()");
      tool_output({"/usr/bin/xdotool", "windowactivate", "--sync", find_window_id(kMainTitle)});
      return driver_->read(focused) == true;
    })) << element;
    keys({"Return"});
  }

  // The person types a message and sends it with Enter, having clicked nothing: the agent gets it.
  void typed_message_reaches_the_agent(const std::string& text, const std::string& before = "") {
    EXPECT_EQ(keyboard_place(), "entry '" + kMessageField + "'");
    const int since = driver_->last_seq();
    ASSERT_TRUE(type_and_read_back(text));
    keys({"Return"});
    const auto sent = driver_->wait_for("msg", since);
    ASSERT_TRUE(sent) << driver_->last_error() << "\n" << driver_->read("document.body.innerText");
    EXPECT_EQ((*sent)["frame"]["text"], before + text);
  }

  AlsaTestConfig alsa_{AlsaDefault::kToneAndRecorder};
};

}  // namespace zun::test
