/*
 * Runs a Python reader as a process of its own, parses the JSON it prints and copies it into a
 * tree of AccessibleNode values for tests to search or print. A reader that exits with an error or
 * prints no JSON object gives no tree. The searches walk the copied tree, not the running program,
 * and hand out pointers into it, so the tree must outlive them.
 */
#include "support/accessibility_tree.hpp"

#include <nlohmann/json.hpp>

#include "support/desktop.hpp"
#include "support/process.hpp"
#include "support/program_driver.hpp"

namespace zun::test {
namespace {

// Missing keys take the defaults given here, and attributes that are not strings are dropped.
// `json` must be an object, since value() throws on anything else.
AccessibleNode node_of(const nlohmann::json& json) {
  AccessibleNode node;
  node.role = json.value("role", "");
  node.name = json.value("name", "");
  node.description = json.value("description", "");
  node.text = json.value("text", "");
  node.focused = json.value("focused", false);
  if (const auto attributes = json.find("attributes"); attributes != json.end() && attributes->is_object()) {
    for (const auto& [key, value] : attributes->items()) {
      if (value.is_string()) node.attributes[key] = value.get<std::string>();
    }
  }
  if (const auto children = json.find("children"); children != json.end() && children->is_array()) {
    for (const auto& child : *children) node.children.push_back(node_of(child));
  }
  return node;
}

}  // namespace

const AccessibleNode* AccessibleNode::find(const std::function<bool(const AccessibleNode&)>& match) const {
  if (match(*this)) return this;
  for (const auto& child : children) {
    if (const auto* found = child.find(match)) return found;
  }
  return nullptr;
}

std::string AccessibleNode::all_text() const {
  std::string out = text;
  for (const auto& child : children) {
    const std::string inner = child.all_text();
    // A child without text adds no blank, so "a", "" and "b" give "a b".
    if (inner.empty()) continue;
    if (!out.empty()) out += ' ';
    out += inner;
  }
  return out;
}

std::string AccessibleNode::attribute(const std::string& key) const {
  const auto it = attributes.find(key);
  return it == attributes.end() ? std::string() : it->second;
}

// Children are asked before the node itself, so when a window and a button in it both claim focus,
// the button is returned.
const AccessibleNode* AccessibleNode::keyboard() const {
  for (const auto& child : children) {
    if (const auto* found = child.keyboard()) return found;
  }
  return focused ? this : nullptr;
}

std::optional<AccessibleNode> read_accessibility_tree(const std::string& app, std::size_t max_nodes) {
  // The reader is its own process (see its header): one that stalls is ended here.
  const auto result = run_process({.argv = {"/usr/bin/python3", source_root() + "/tests/tools/accessibility_tree.py", app,
                                            std::to_string(max_nodes)}},
                                  std::chrono::seconds(15));
  if (result.status != 0) return std::nullopt;
  // With exceptions off, text that does not parse gives a discarded value, which is not an object
  // either.
  const auto json = nlohmann::json::parse(result.out, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  return node_of(json);
}

std::string describe(const AccessibleNode& node, int depth) {
  std::string out = std::string(static_cast<std::size_t>(depth) * 2, ' ') + node.role + " '" + node.name + "'";
  if (const auto aria = node.attribute("xml-roles"); !aria.empty()) out += " [" + aria + "]";
  if (!node.description.empty()) out += " (" + node.description + ")";
  if (!node.text.empty()) out += " \"" + node.text.substr(0, 60) + "\"";
  if (node.focused) out += " <focused>";
  out += '\n';
  for (const auto& child : node.children) out += describe(child, depth + 1);
  return out;
}

}  // namespace zun::test
