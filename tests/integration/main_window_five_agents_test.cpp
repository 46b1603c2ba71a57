// The real program with five agents, used keyboard first as a person does
// every day: the quick launcher says who gets a task, passes over an agent
// that is away and opens the main window on the agent that got it; the
// devices a drawer lists say whose they are, a revoke is told done only once
// the agent says so, and only under that agent; an agent is removed from this
// computer after a confirmation and stays removed over a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kRailItems = "[...document.querySelectorAll('.zun-rail-item')]";
const std::string kActiveTitle = "(" + kRailItems + ".find((item) => item.classList.contains('is-active'))?.title ?? '')";

std::string agent_name(int n) { return "Агент " + std::to_string(n); }

class FiveAgents : public PairedWindow {
 protected:
  // Pairs `count` agents of the double, each under a name of its own, as
  // "Добавить ещё одно устройство" pairs another after the first.
  void pair_agents(int count) {
    ASSERT_TRUE(driver_->ask({{"op", "script"}, {"agentName", agent_name(1)}})) << driver_->last_error();
    ASSERT_NO_FATAL_FAILURE(start_paired());
    for (int n = 2; n <= count; ++n) {
      ASSERT_TRUE(driver_->ask({{"op", "script"}, {"agentName", agent_name(n)}})) << driver_->last_error();
      const auto pairing = driver_->ask({{"op", "pairing"}});
      ASSERT_TRUE(pairing) << driver_->last_error();
      ASSERT_EQ(second_launch({(*pairing)["link"].get<std::string>()}).status, 0);
      const std::string add = "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Добавить ещё одно устройство' && !b.disabled)";
      ASSERT_TRUE(driver_->shows(add + " !== undefined", 30s)) << driver_->read("document.body.innerText");
      ASSERT_TRUE(click_on(add));
      ASSERT_TRUE(driver_->shows(kRailItems + ".length === " + std::to_string(n) + " && " + kRailItems +
                                     ".every((item) => !item.title.includes('Оффлайн'))",
                                 60s))
          << driver_->read("document.body.innerText");
    }
  }

  // A connection's device id; empty for one that has none (a pairing's).
  static std::string device_of_connection(const Json& connection) {
    const auto id = connection.find("deviceId");
    return id != connection.end() && id->is_string() ? id->get<std::string>() : "";
  }

// The device id the double gave the `n`th agent paired: its connections in the order they came.
  std::string device_of(int n) {
    const auto connections = driver_->ask({{"op", "connections"}});
    if (!connections) return "";
    std::vector<std::string> devices;
    for (const Json& connection : *connections) {
      const std::string device = device_of_connection(connection);
      if (device.empty() || std::find(devices.begin(), devices.end(), device) != devices.end()) continue;
      devices.push_back(device);
    }
    return n >= 1 && n <= static_cast<int>(devices.size()) ? devices[n - 1] : "";
  }

  // Opens the settings on the devices tab with the keyboard: the settings
  // button, then the arrow keys along the tabs.
  void open_devices_tab() {
    ASSERT_TRUE(click(R"(button[aria-label="Настройки"])"));
    const std::string tab = "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.startsWith('Устройства'))";
    ASSERT_TRUE(driver_->shows(tab + " !== undefined")) << driver_->read("document.body.innerText");
    ASSERT_TRUE(click_on(tab));
    // The list the agent gave when the drawer opened, or the one "Обновить" asks for.
    const std::string listed = "document.querySelectorAll('.zun-device-row').length > 0";
    if (!driver_->shows(listed, 10s)) {
      ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-ps-drawer button')].find((b) => b.textContent === 'Обновить')"));
    }
    ASSERT_TRUE(driver_->shows(listed, 20s)) << driver_->read("document.querySelector('.zun-ps-drawer')?.innerText ?? null");
  }

  // Alt+Space, and the launcher is up with `count` agents and the focus in its field.
  void open_launcher_with(int count) {
    tool_output({"/usr/bin/xdotool", "key", "alt+space"});
    ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) == "IsViewable"; }));
    ASSERT_TRUE(driver_->shows("document.activeElement?.classList.contains('zun-ql-textarea')"
                               " && document.querySelectorAll('.zun-ql-agent-pill').length === " + std::to_string(count),
                               20s, "quick-launcher"))
        << driver_->read("document.body.innerText", "quick-launcher");
  }

  std::string status_line() { return driver_->read("document.querySelector('.zun-ps-drawer [role=status]')?.textContent ?? ''").get<std::string>(); }
};

TEST_F(FiveAgents, TheLauncherNamesEveryAgentPassesOverOneAwayAndOpensOnTheOneThatGotTheTask) {
  ASSERT_NO_FATAL_FAILURE(pair_agents(5));

  // The third agent forgets this computer (its access revoked from the
  // fifth's device list) and its link drops: it stays away.
  const std::string third = device_of(3);
  ASSERT_FALSE(third.empty());
  ASSERT_NO_FATAL_FAILURE(open_devices_tab());
  EXPECT_TRUE(driver_->shows("(document.querySelector('.zun-device-agent')?.textContent ?? '').startsWith(" + js_text("Агент «" + agent_name(5)) + ")"))
      << driver_->read("document.querySelector('.zun-ps-drawer')?.innerText ?? null");
  const std::string row = "[...document.querySelectorAll('.zun-device-row')].find((r) => r.querySelector('code')?.textContent === " +
                          js_text(third) + ")";
  ASSERT_TRUE(click_on("[...(" + row + "?.querySelectorAll('button') ?? [])].find((b) => b.textContent === 'Отозвать доступ')"));
  ASSERT_TRUE(click_on("[...document.querySelectorAll('.zun-device-confirm-bar button')].find((b) => b.textContent === 'Подтвердить отзыв')"));
  // Done once the agent said so: the row is gone and the line says revoked.
  EXPECT_TRUE(driver_->shows(row + " === undefined && " + "(document.querySelector('.zun-ps-drawer [role=status]')?.textContent ?? '')"
                                 ".startsWith('Доступ для «') && (document.querySelector('.zun-ps-drawer [role=status]')?.textContent ?? '').endsWith('отозван. Остальные устройства не затронуты.')",
                             20s))
      << status_line();
  screenshots_at_widths("five-agents-device-revoked");
  keys({"Escape"});
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-ps-drawer') === null"));

  // Under another agent the line is not shown: it was said of the fifth's devices.
  keys({"ctrl+2"});
  ASSERT_TRUE(driver_->shows(kRailItems + "[1]?.classList.contains('is-active') === true")) << driver_->read(kActiveTitle);
  ASSERT_NO_FATAL_FAILURE(open_devices_tab());
  EXPECT_TRUE(driver_->shows("(document.querySelector('.zun-device-agent')?.textContent ?? '').startsWith('Агент «')"));
  EXPECT_EQ(status_line(), "");
  keys({"Escape"});

  const auto connections = driver_->ask({{"op", "connections"}});
  ASSERT_TRUE(connections);
  for (const Json& connection : *connections) {
    if (device_of_connection(connection) == third && !connection.value("closed", true)) {
      driver_->control_call("POST", "/fault", {{"kind", "close"}, {"code", 4000}, {"reason", "gone"}, {"conn", connection["id"]}});
    }
  }
  ASSERT_TRUE(driver_->shows(kRailItems + "[2]?.title.includes('Оффлайн') === true", 60s))
      << driver_->read(kRailItems + ".map((item) => item.title)");

  // Every chip names its agent in full. (The double is one agent host under
  // the name it was given last, so a link that came back meanwhile carries a
  // later name: the chips are told apart by their place.)
  ASSERT_NO_FATAL_FAILURE(open_launcher_with(5));
  const std::string names = "[...document.querySelectorAll('.zun-ql-agent-pill .zun-ql-agent-name')]"
                            ".map((n) => n.textContent !== '' && n.scrollWidth <= Math.ceil(n.getBoundingClientRect().width) ? 'whole' : 'cut: ' + n.textContent)";
  EXPECT_EQ(driver_->read(names, "quick-launcher"), Json::array({"whole", "whole", "whole", "whole", "whole"}));
  screenshot("five-agents-launcher.png");

  // Tab goes round the agents online only: the third is passed over.
  const std::string selected = "[...document.querySelectorAll('.zun-ql-agent-pill')].findIndex((p) => p.getAttribute('aria-selected') === 'true')";
  ASSERT_TRUE(driver_->shows("document.querySelectorAll('.zun-ql-agent-pill')[2]?.classList.contains('is-offline') === true", 10s,
                             "quick-launcher"));
  std::vector<int> seen;
  for (int press = 0; press < 5; ++press) {
    const int before = driver_->read(selected, "quick-launcher").get<int>();
    keys({"Tab"}, kLauncherTitle);
    ASSERT_TRUE(driver_->shows("(" + selected + ") !== " + std::to_string(before), 10s, "quick-launcher")) << before;
    seen.push_back(driver_->read(selected, "quick-launcher").get<int>());
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 2), 0) << Json(seen).dump();
  EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 4U) << Json(seen).dump();

  // Enter hands the task to the chosen agent, the fourth, and opens the main window on it.
  for (int press = 0; press < 5 && driver_->read(selected, "quick-launcher") != 3; ++press) {
    keys({"Tab"}, kLauncherTitle);
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_EQ(driver_->read(selected, "quick-launcher"), 3);
  const int since = driver_->last_seq();
  type_text("task for the fourth");
  ASSERT_TRUE(driver_->shows("document.activeElement?.value === 'task for the fourth'", 10s, "quick-launcher"));
  keys({"Return"}, kLauncherTitle);
  const auto sent = driver_->wait_for("msg", since, 30'000);
  ASSERT_TRUE(sent.has_value()) << driver_->last_error();
  EXPECT_EQ((*sent)["frame"].value("text", ""), "task for the fourth");
  const auto now_connected = driver_->ask({{"op", "connections"}});
  ASSERT_TRUE(now_connected);
  std::string received_by;
  for (const Json& connection : *now_connected) {
    if (connection["id"] == (*sent)["conn"]) received_by = device_of_connection(connection);
  }
  EXPECT_EQ(received_by, device_of(4));
  ASSERT_TRUE(eventually([] { return map_state(kLauncherTitle) != "IsViewable"; }));
  const std::string active_index = kRailItems + ".findIndex((item) => item.classList.contains('is-active'))";
  EXPECT_TRUE(driver_->shows(active_index + " === 3")) << driver_->read(active_index);
  EXPECT_TRUE(driver_->shows("[...document.querySelectorAll('.zun-msg-row.is-user')].some((row) => row.textContent.includes('task for the fourth'))"))
      << driver_->read("document.body.innerText.slice(-800)");
  screenshots_at_widths("five-agents-opened-on-the-fourth");
}

TEST_F(FiveAgents, AnAgentIsRemovedAfterAConfirmationAndStaysRemovedOverARestart) {
  ASSERT_NO_FATAL_FAILURE(pair_agents(5));
  const std::string second = device_of(2);
  ASSERT_FALSE(second.empty());
  const auto linked = [&] {
    const auto connections = driver_->ask({{"op", "connections"}});
    return connections && std::any_of(connections->begin(), connections->end(), [&](const Json& connection) {
             return device_of_connection(connection) == second && !connection.value("closed", true);
           });
  };
  ASSERT_TRUE(linked());

  keys({"ctrl+2"});
  ASSERT_TRUE(driver_->shows(kRailItems + "[1]?.classList.contains('is-active') === true")) << driver_->read(kActiveTitle);
  ASSERT_NO_FATAL_FAILURE(open_devices_tab());
  const std::string remove = "[...document.querySelectorAll('.zun-device-removal button')].find((b) => b.textContent.startsWith('Удалить агента «'))";
  ASSERT_TRUE(driver_->shows(remove + " !== undefined")) << driver_->read("document.querySelector('.zun-ps-drawer')?.innerText ?? null");
  ASSERT_TRUE(click_on(remove));
  // Nothing goes before the person confirms.
  const std::string bar = "document.querySelector('[role=alertdialog][aria-label=\"Подтверждение удаления агента\"]')";
  ASSERT_TRUE(driver_->shows(bar + " !== null"));
  EXPECT_EQ(driver_->read(kRailItems + ".length"), 5);
  EXPECT_TRUE(linked());
  screenshots_at_widths("five-agents-remove-confirmation");
  ASSERT_TRUE(click_on("[...(" + bar + "?.querySelectorAll('button') ?? [])].find((b) => b.textContent === 'Удалить агента')"));
  ASSERT_TRUE(driver_->shows(kRailItems + ".length === 4", 20s)) << driver_->read(kRailItems + ".map((item) => item.title)");
  EXPECT_TRUE(eventually([&] { return !linked(); }, 20s)) << "the removed agent's link stayed open";

  app_->terminate();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(kRailItems + ".length === 4 && " + kRailItems + ".every((item) => !item.title.includes('Оффлайн'))", 60s))
      << driver_->read(kRailItems + ".map((item) => item.title)");
  EXPECT_FALSE(linked()) << "the removed agent was connected again after the restart";
}

}  // namespace
}  // namespace zun::test
