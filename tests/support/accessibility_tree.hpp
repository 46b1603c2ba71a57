#pragma once
// The accessibility tree of a running program as a screen reader reads it:
// from the session's accessibility bus (AT-SPI), through the window into the
// web engine's page. A test reads it whole and looks for what a person
// listening would need.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zun::test {

struct AccessibleNode {
  std::string role;                               // AT-SPI's role name: "push button", "landmark", "log"
  std::string name;                               // what a screen reader calls it
  std::string description;                        // what it reads after the name
  std::map<std::string, std::string> attributes;  // the object attributes: "xml-roles", "live", "tag"
  std::string text;                               // its text, when it is text
  bool focused = false;                           // it has the keyboard
  std::vector<AccessibleNode> children;

  // The first node here or below, depth first, for which `match` holds.
  const AccessibleNode* find(const std::function<bool(const AccessibleNode&)>& match) const;
  // Every text here and below, in reading order, separated by blanks.
  std::string all_text() const;
  std::string attribute(const std::string& key) const;
  // Where the keyboard is: the deepest focused node here or below, none when nothing has it.
  const AccessibleNode* keyboard() const;
};

// The tree of the application called `app`, at most `max_nodes` of it; none
// when no such application is on the bus or the read did not finish.
std::optional<AccessibleNode> read_accessibility_tree(const std::string& app, std::size_t max_nodes = 4000);

// The tree as indented lines of role, name and ARIA role, to show in a failure.
std::string describe(const AccessibleNode& node, int depth = 0);

}  // namespace zun::test
