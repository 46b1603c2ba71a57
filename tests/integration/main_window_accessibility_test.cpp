// The real program as a screen reader meets it: its accessibility tree read
// from the session's accessibility bus, through the window into the page.
// The chat is the main landmark, the controls are named as a person would
// say them, and an answer of the agent reaches a polite live region while
// the person's own message does not.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/accessibility_tree.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

const std::string kAnswer = "Готово: отчёт собран, таблица в инспекторе.";
const std::string kQuestion = "Собери отчёт";
const std::string kMarkdownAnswer =
    "## Итоги квартала\nВыручка **выросла**, см. [панель](https://example.com/board), _подробно_ ниже.\n```python\nprint(1)\n```\n"
    "| Месяц | Сумма |\n|---|---|\n| май | 10 |";
const std::string kSpokenAnswer = "Итоги квартала. Выручка выросла, см. панель, подробно ниже. код python";

// The roles of what a person operates: each needs a name to be found by.
const std::set<std::string> kControlRoles = {"push button", "toggle button", "page tab", "check box", "radio button",
                                             "entry", "combo box", "menu item", "slider", "spin button", "link"};

// Every control of the tree that a screen reader would announce without a name,
// or by a name that is only letters of a drawing (an avatar's initials and digit).
std::vector<std::string> unnamed_controls(const AccessibleNode& node) {
  static const std::regex kInitials("^\\s*[A-Z]{2}\\s*\\d*\\s*$");
  std::vector<std::string> found;
  if (kControlRoles.contains(node.role) && (node.name.empty() || std::regex_match(node.name, kInitials)))
    found.push_back(node.role + " \"" + node.name + "\" (" + node.attribute("xml-roles") + ")");
  for (const auto& child : node.children) {
    auto below = unnamed_controls(child);
    found.insert(found.end(), below.begin(), below.end());
  }
  return found;
}

// Landmarks of the same kind and name, which a screen reader's list of them cannot tell apart.
std::vector<std::string> repeated_landmarks(const AccessibleNode& tree) {
  static const std::set<std::string> kLandmarks = {"main", "complementary", "region", "navigation", "search", "banner", "contentinfo", "form"};
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<std::string> repeated;
  std::function<void(const AccessibleNode&)> walk = [&](const AccessibleNode& node) {
    const auto role = node.attribute("xml-roles");
    if (kLandmarks.contains(role) && !node.name.empty() && !seen.emplace(role, node.name).second)
      repeated.push_back(role + " \"" + node.name + "\"");
    for (const auto& child : node.children) walk(child);
  };
  walk(tree);
  return repeated;
}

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
  // The agent's tab is the agent's name, not the initials and digit it is drawn with.
  EXPECT_TRUE(has(tree, [](const AccessibleNode& n) { return n.attribute("xml-roles") == "tab" && n.name == "Double Agent"; }))
      << describe(tree);
  EXPECT_EQ(unnamed_controls(tree), std::vector<std::string>{}) << describe(tree);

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
  EXPECT_EQ(region->all_text().find("_подробно_"), std::string::npos) << describe(*region);
  // A code block and a table are named by what they begin with.
  tree = tree_when([](const AccessibleNode& t) {
    return has(t, [](const AccessibleNode& n) { return n.name == "Таблица: Месяц, Сумма"; });
  });
  EXPECT_TRUE(has(tree, [](const AccessibleNode& n) { return n.name == "Код python: print(1)"; })) << describe(tree);
  EXPECT_TRUE(has(tree, [](const AccessibleNode& n) { return n.name == "Таблица: Месяц, Сумма"; })) << describe(tree);

  // The inspector is one landmark of its name, and no two landmarks share one.
  keys({"ctrl+i"});
  tree = tree_when([](const AccessibleNode& t) {
    return has(t, [](const AccessibleNode& n) { return n.attribute("xml-roles") == "complementary" && n.name == "Инспектор"; });
  });
  EXPECT_EQ(repeated_landmarks(tree), std::vector<std::string>{}) << describe(tree);
  EXPECT_FALSE(has(tree, [](const AccessibleNode& n) { return n.attribute("xml-roles") == "region" && n.name == "Инспектор"; }))
      << describe(tree);
  EXPECT_EQ(unnamed_controls(tree), std::vector<std::string>{}) << describe(tree);
  screenshot("main-window-accessible-inspector.png");
  keys({"ctrl+i"});

  // The palette's field and list carry names too.
  keys({"ctrl+k"});
  tree = tree_when([](const AccessibleNode& t) {
    return has(t, [](const AccessibleNode& n) { return n.attribute("xml-roles") == "listbox"; });
  });
  EXPECT_TRUE(has(tree, [](const AccessibleNode& n) { return n.attribute("xml-roles") == "listbox" && n.name == "Результаты поиска"; }))
      << describe(tree);
  EXPECT_TRUE(has(tree, [](const AccessibleNode& n) { return n.attribute("xml-roles") == "combobox" && n.name == "Поиск в палитре команд"; }))
      << describe(tree);
  // A row is its tag, title and subtitle; its key is not run into its name.
  const AccessibleNode* row = tree.find([](const AccessibleNode& n) { return n.attribute("xml-roles") == "option"; });
  ASSERT_NE(row, nullptr) << describe(tree);
  // (The tag is drawn in capitals, and the engine reads it as drawn.)
  EXPECT_TRUE(std::regex_match(row->name, std::regex("^(Агент|АГЕНТ) ?, Double Agent ?, .+ мс$"))) << describe(*row);
  EXPECT_EQ(unnamed_controls(tree), std::vector<std::string>{}) << describe(tree);
  screenshot("main-window-accessible-palette.png");
}

// The desktop's web engine leaves the keyboard where it was when a button is
// clicked; what a click opened still gives the keyboard back to that button.
TEST_F(AccessibleWindow, WhatAClickOpenedGivesTheKeyboardBackToTheControlClicked) {
  ASSERT_NO_FATAL_FAILURE(start_paired());
  ASSERT_TRUE(driver_->shows(kAgentOnline));
  // The agent's model list, as it answers "/model".
  ASSERT_NO_FATAL_FAILURE(agent_sends(nlohmann::json::parse(R"({"t": "picker", "kind": "model", "id": "picker-1", "providers": [{"slug": "local",
      "models": [{"id": "m-local", "label": "Локальная модель"}, {"id": "m-fast", "label": "Быстрая модель"}]}]})")));
  const std::string composer = "document.activeElement?.classList.contains('zun-composer-textarea') === true";
  ASSERT_TRUE(driver_->shows(composer));

  ASSERT_TRUE(click(R"(.zun-chat-header button[aria-label="Поиск"])"));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-search-bar input') === document.activeElement"));
  keys({"Escape"});
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-search-bar') === null && document.activeElement?.getAttribute('aria-label') === 'Поиск'"))
      << driver_->read("document.activeElement?.outerHTML.slice(0, 200)");

  ASSERT_TRUE(click(".zun-composer-textarea"));
  ASSERT_TRUE(driver_->shows(composer));
  ASSERT_TRUE(click(".zun-model-pill"));
  ASSERT_TRUE(driver_->shows("document.querySelectorAll('.zun-model-item').length === 2", 20s))
      << driver_->read("document.querySelector('[role=dialog]')?.innerText");
  keys({"Escape"});
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-model-item') === null && document.activeElement?.classList.contains('zun-model-pill') === true"))
      << driver_->read("document.activeElement?.outerHTML.slice(0, 200)");

  // Picked with a click, the model is named in the header by its name.
  ASSERT_TRUE(click(".zun-model-pill"));
  ASSERT_TRUE(driver_->shows("document.querySelectorAll('.zun-model-item').length === 2", 20s));
  ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-model-item')].find((row) => row.textContent.includes('Быстрая модель'))"));
  EXPECT_TRUE(driver_->shows("document.querySelector('.zun-model-pill')?.textContent.includes('Быстрая модель') === true"))
      << driver_->read("document.querySelector('.zun-model-pill')?.textContent");
  EXPECT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-model-pill') === true"))
      << driver_->read("document.activeElement?.outerHTML.slice(0, 200)");
  screenshots_at_widths("model-named-in-the-header");

  // The pairing dialog starts on its chosen way of pairing, where the keyboard is seen.
  ASSERT_TRUE(click(R"(button[aria-label="Подключить агента"])"));
  EXPECT_TRUE(driver_->shows("document.activeElement?.getAttribute('role') === 'tab' && document.activeElement.textContent.includes('QR с экрана')"))
      << driver_->read("document.activeElement?.outerHTML.slice(0, 200)");
  keys({"Right"});
  EXPECT_TRUE(driver_->shows("document.activeElement?.getAttribute('aria-selected') === 'true' && document.activeElement.textContent.includes('Код переноса')"))
      << driver_->read("document.activeElement?.outerHTML.slice(0, 200)");
  screenshots_at_widths("pairing-dialog-keyboard");
  keys({"Escape"});
}

}  // namespace
}  // namespace zun::test
