#include "shell/access_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zun {
namespace {

struct PolicyCase {
  const char* operation;
  bool allowed;
};

TEST(AccessPolicy, AllowsTheListedOperationsFromBothWindowsAndRefusesTheRestByName) {
  const PolicyCase cases[] = {
      {"plugin:updater|check", true},
      {"plugin:clipboard-manager|write_text", true},
      {"plugin:event|listen", true},
      {"plugin:event|unlisten", true},
      {"plugin:resources|close", true},
      {"plugin:dialog|open", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:shell|open", false},
      {"plugin:window|show", false},
      {"plugin:window|start_dragging", false},
      {"plugin:window|set_position", false},
      {"plugin:fs|read_file", false},
      {"plugin:notification|notify", false},
      {"plugin:global-shortcut|register", false},
      {"plugin:clipboard-manager|read_text", false},
      {"plugin:updater", false},
      {"plugin:", false},
  };
  for (const char* window : {"main", "quick-launcher"}) {
    for (const auto& c : cases) {
      const auto refusal = refuse_plugin_call(c.operation, {.window = window});
      if (c.allowed) {
        EXPECT_FALSE(refusal) << c.operation << " from " << window;
      } else {
        ASSERT_TRUE(refusal) << c.operation << " from " << window;
        EXPECT_EQ(*refusal, std::string("Command ") + c.operation + " not allowed by ACL");
      }
    }
  }
}

// Drawing an agent's document costs a web process of its own: only the window
// whose inspector shows previews may ask for one, never the quick launcher.
TEST(AccessPolicy, OnlyTheMainWindowMayAskForAPreview) {
  EXPECT_FALSE(refuse_plugin_call("plugin:preview|render", {.window = "main"}));
  EXPECT_EQ(refuse_plugin_call("plugin:preview|render", {.window = "quick-launcher"}),
            "Command plugin:preview|render not allowed by ACL");
  EXPECT_TRUE(refuse_plugin_call("plugin:preview|render", {.window = "main", .embedded_page = false}));
}

TEST(AccessPolicy, RefusesOtherWindowsAndPagesThatAreNotOurs) {
  EXPECT_TRUE(refuse_plugin_call("plugin:updater|check", {.window = "other"}));
  EXPECT_TRUE(refuse_plugin_call("plugin:updater|check", {.window = "main", .embedded_page = false}));
}

// The shell's ninety-nine from both windows, and the drawing of a preview in a web process of its own from the main one.
TEST(AccessPolicy, ListsOneHundredSortedOperations) {
  const auto operations = allowed_plugin_operations();
  EXPECT_EQ(operations.size(), 100u);
  EXPECT_TRUE(std::ranges::binary_search(operations, std::string("plugin:preview|render")));
  EXPECT_TRUE(std::ranges::is_sorted(operations));
  EXPECT_TRUE(std::ranges::all_of(operations, [](const std::string& op) { return is_plugin_call(op); }));
}

}  // namespace
}  // namespace zun
