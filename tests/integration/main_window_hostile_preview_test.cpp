// An agent's HTML or SVG whose drawing costs without end: SVG uses nested
// nine deep, ten a level (a billion shapes), turbulence of sixty octaves on
// 4000 × 4000, a morphology of radius 1500. Each is opened in the inspector
// of the real program; the program's web processes together stay within a
// bound while it is drawn, the inspector says the preview was not shown and
// why (or shows the picture when the engine drew it in time), and a message
// the person types meanwhile reaches the agent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/paired_window.hpp"
#include "support/web_process.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

struct HostileDocument {
  std::string id;
  std::string fence;  // "html" or "svg"
  std::string text;
  bool never_drawn;  // no engine draws it within any bound
};

void PrintTo(const HostileDocument& document, std::ostream* out) { *out << document.id; }

std::string nested_uses(int depth, int per_level) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"400\"><defs><rect id=\"l0\" width=\"1\" height=\"1\"/>";
  for (int level = 1; level <= depth; ++level) {
    svg += "<g id=\"l" + std::to_string(level) + "\">";
    for (int i = 0; i < per_level; ++i) svg += "<use href=\"#l" + std::to_string(level - 1) + "\"/>";
    svg += "</g>";
  }
  return svg + "</defs><use href=\"#l" + std::to_string(depth) + "\"/></svg>";
}

std::vector<HostileDocument> hostile_documents() {
  return {
      {"uses", "html", "<h1>Схема</h1>" + nested_uses(9, 10), true},
      {"turbulence", "svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\"><filter id=\"f\"><feTurbulence "
       "baseFrequency=\"0.01\" numOctaves=\"60\"/></filter><rect width=\"4000\" height=\"4000\" filter=\"url(#f)\"/></svg>",
       false},
      {"morphology", "svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\"><filter id=\"f\"><feMorphology "
       "operator=\"dilate\" radius=\"1500\"/></filter><rect width=\"4000\" height=\"4000\" fill=\"teal\" "
       "filter=\"url(#f)\"/></svg>",
       false},
  };
}

// What the window may hold beyond its start while an agent's preview is
// drawn: the preview's own process ends at 300 MB, and waiting to learn it
// stopped answering lets it grow a little past that.
constexpr double kPreviewGrowthMib = 600;

class HostilePreview : public PairedWindow, public ::testing::WithParamInterface<HostileDocument> {};

TEST_P(HostilePreview, StaysOutOfTheWindowsMemoryAndTimeAndSaysWhatItDidNotShow) {
  const HostileDocument& document = GetParam();
  start_paired();
  const double start_mib = web_rss_mib(app_->pid());
  agent_sends({{"t", "msg"}, {"id", "doc"}, {"role", "assistant"}, {"ts", 2.0},
               {"text", "Вот:\n```" + document.fence + "\n" + document.text + "\n```"}});
  const std::string inspect =
      "[...document.querySelectorAll('[data-message-id=\"doc\"] button')].find((b) => b.title === 'Открыть код в Инспекторе')";
  ASSERT_TRUE(driver_->shows("!!" + inspect, 30s)) << driver_->read("document.body.innerText.slice(-1500)");

  // The most the program's web processes hold together, read twice a second
  // from the click on until the inspector has its answer.
  std::atomic<bool> sampling{true};
  std::atomic<double> most_mib{start_mib};
  std::thread sampler([&] {
    while (sampling) {
      const double now = web_rss_mib(app_->pid());
      if (now > most_mib) most_mib = now;
      std::this_thread::sleep_for(500ms);
    }
  });
  ASSERT_TRUE(click_on(inspect));
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("пока рисуется", true));

  const std::string not_shown = "document.querySelector('.zun-ins-sandbox-not-shown')";
  const std::string picture = "document.querySelector('.zun-ins-sandbox-picture')";
  const bool answered = driver_->shows(not_shown + " !== null || " + picture + "?.complete === true", 60s);
  sampling = false;
  sampler.join();
  ASSERT_TRUE(answered) << driver_->read("document.querySelector('.zun-ins-root')?.innerText ?? null");
  EXPECT_LT(most_mib - start_mib, kPreviewGrowthMib) << "the web processes grew from " << start_mib << " to " << most_mib << " MiB";

  if (document.never_drawn) {
    const Json words = driver_->read(not_shown + "?.innerText ?? null");
    ASSERT_TRUE(words.is_string()) << driver_->read("document.querySelector('.zun-ins-root')?.innerText ?? null");
    const std::string text = words.get<std::string>();
    // The counts first, then what happened in words.
    EXPECT_TRUE(text.starts_with("Заблокировано: 0 · Не показано изображений: 0")) << text;
    EXPECT_NE(text.find("Превью не показано"), std::string::npos) << text;
    EXPECT_NE(text.find("остановлена"), std::string::npos) << text;
    EXPECT_EQ(driver_->read(not_shown + ".getAttribute('role')"), "status");
    screenshots_at_widths("main-window-preview-not-shown-" + document.id);
  }
  ASSERT_NO_FATAL_FAILURE(message_reaches_agent("и после", true));
  // The preview's process is let go once it has its answer.
  EXPECT_LT(web_rss_mib(app_->pid()) - start_mib, 300) << "after the preview the web processes hold " << web_rss_mib(app_->pid());
}

INSTANTIATE_TEST_SUITE_P(Documents, HostilePreview, ::testing::ValuesIn(hostile_documents()),
                         [](const ::testing::TestParamInfo<HostileDocument>& named) { return named.param.id; });

}  // namespace
}  // namespace zun::test
