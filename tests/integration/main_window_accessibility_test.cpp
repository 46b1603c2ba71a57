// The real program as a screen reader meets it: its accessibility tree read
// from the session's accessibility bus, through the window into the page.
// The chat is the main landmark, the controls are named as a person would
// say them, and an answer of the agent reaches a polite live region while
// the person's own message does not.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/accessibility_tree.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

const std::string kAnswer = "Готово: отчёт собран, таблица в инспекторе.";
const std::string kQuestion = "Собери отчёт";
const std::string kMarkdownAnswer =
    "## Итоги квартала\nВыручка **выросла**, см. [панель](https://example.com/board).\n```python\nprint(1)\n```";
const std::string kSpokenAnswer = "Итоги квартала. Выручка выросла, см. панель. код python";

class AccessibleWindow : public PairedWindow {
 protected:
  // Reads the tree until `ready` holds of it (or the deadline passes) and returns the last one read.
  AccessibleNode tree_when(const std::function<bool(const AccessibleNode&)>& ready) {
    AccessibleNode last;
    eventually(
        [&] {
          auto tree = read_accessibility_tree("zun-desktop");
          if (!tree) return false;
          last = std::move(*tree);
          return ready(last);
        },
        30s);
    return last;
  }

  static bool has(const AccessibleNode& tree, const std::function<bool(const AccessibleNode&)>& match) {
    return tree.find(match) != nullptr;
  }
};

bool is_main(const AccessibleNode& node) { return node.attribute("xml-roles") == "main"; }
bool is_polite_region(const AccessibleNode& node) {
  return node.attribute("live") == "polite" && node.attribute("xml-roles").empty();
}

TEST_F(AccessibleWindow, AScreenReaderFindsTheChatHearsTheAnswerAndKnowsTheButtonsByName) {
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"reply", "text"}, {"replyText", kAnswer}})) << driver_->last_error();
  // The harness turns the accessibility bridge off for every other test.
  ASSERT_NO_FATAL_FAILURE(start_paired({"NO_AT_BRIDGE=0"}));

  auto tree = tree_when([](const AccessibleNode& t) { return has(t, is_main); });
  const AccessibleNode* main = tree.find(is_main);
  ASSERT_NE(main, nullptr) << describe(tree);
  EXPECT_TRUE(has(*main, [](const AccessibleNode& n) { return n.attribute("xml-roles") == "log" && n.name == "Сообщения диалога"; }))
      << describe(*main);
  EXPECT_TRUE(has(*main, [](const AccessibleNode& n) { return n.role == "push button" && n.name == "Палитра команд, Ctrl+K"; }))
      << describe(*main);
  // A key hint is never a button's whole name, nor run into it.
  EXPECT_FALSE(has(tree, [](const AccessibleNode& n) {
    return n.role.ends_with("button") && (n.name.starts_with("Ctrl+") || n.name.find("диалогCtrl") != std::string::npos);
  })) << describe(tree);
  EXPECT_TRUE(has(tree, [](const AccessibleNode& n) { return n.role == "push button" && n.name == "Новый диалог"; })) << describe(tree);
  EXPECT_TRUE(has(*main, [](const AccessibleNode& n) { return n.role == "entry" && n.name == "Сообщение агенту"; })) << describe(*main);

  ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-composer-textarea')"));
  const int since = driver_->last_seq();
  ASSERT_TRUE(type_and_read_back(kQuestion));
  keys({"Return"});
  const auto sent = driver_->wait_for("msg", since);
  ASSERT_TRUE(sent) << driver_->last_error();
  EXPECT_EQ((*sent)["frame"]["text"], kQuestion);
  tree = tree_when([](const AccessibleNode& t) {
    const auto* region = t.find(is_polite_region);
    return region && region->all_text().find(kAnswer) != std::string::npos;
  });
  const AccessibleNode* region = tree.find(is_polite_region);
  ASSERT_NE(region, nullptr) << describe(tree);
  EXPECT_NE(region->all_text().find("Double Agent: " + kAnswer), std::string::npos) << describe(*region);
  EXPECT_EQ(region->all_text().find(kQuestion), std::string::npos) << describe(*region);

  // A session is named by its title; its preview is read after the name.
  tree = tree_when([](const AccessibleNode& t) {
    return has(t, [](const AccessibleNode& n) { return n.name == "Основной" && n.description.starts_with(kAnswer); });
  });
  EXPECT_TRUE(has(tree, [](const AccessibleNode& n) {
    return n.role == "push button" && n.name == "Основной" && n.description.starts_with(kAnswer);
  })) << describe(tree);

  // Markdown is heard as the words it draws, not as its marks.
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"reply", "text"}, {"replyText", kMarkdownAnswer}})) << driver_->last_error();
  type_text("more");
  keys({"Return"});
  tree = tree_when([](const AccessibleNode& t) {
    const auto* found = t.find(is_polite_region);
    return found && found->all_text().find(kSpokenAnswer) != std::string::npos;
  });
  region = tree.find(is_polite_region);
  ASSERT_NE(region, nullptr) << describe(tree);
  EXPECT_NE(region->all_text().find("Double Agent: " + kSpokenAnswer), std::string::npos) << describe(*region);
  EXPECT_EQ(region->all_text().find("**"), std::string::npos) << describe(*region);

  // The palette's field and list carry names too.
  keys({"ctrl+k"});
  tree = tree_when([](const AccessibleNode& t) {
    return has(t, [](const AccessibleNode& n) { return n.attribute("xml-roles") == "listbox"; });
  });
  EXPECT_TRUE(has(tree, [](const AccessibleNode& n) { return n.attribute("xml-roles") == "listbox" && n.name == "Результаты поиска"; }))
      << describe(tree);
  EXPECT_TRUE(has(tree, [](const AccessibleNode& n) { return n.attribute("xml-roles") == "combobox" && n.name == "Поиск в палитре команд"; }))
      << describe(tree);
  screenshot("main-window-accessible-palette.png");
}

}  // namespace
}  // namespace zun::test
