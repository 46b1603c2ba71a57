// Agent texts that are short to send and were long to show: emphasis with
// nowhere to wrap, one character under a hundred thousand accents, a quarter
// of a million fence lines, and direction overrides and isolates left open
// inside one another.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/paired_window.hpp"

namespace zun::test {

struct CostlyText {
  std::string id;
  std::string text;
};
// Test names and failures name a text, never print it.
[[maybe_unused]] inline void PrintTo(const CostlyText& text, std::ostream* out) { *out << text.id; }

inline std::string repeated(const std::string& piece, int times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

inline std::vector<CostlyText> costly_texts() {
  return {{"emphasis", repeated("*_", 30'000)}, {"accents", "a" + repeated("\u0301", 100'000)}, {"fences", repeated("```\n", 250'000)},
          {"directions", repeated("\u202e\u2066abc\u2069\u202d", 60'000)}};
}

// Long enough for a page that works and far too short for one that lays a
// costly text out for minutes.
constexpr int kReachesAgentMs = 10'000;

// The main window with a paired agent, and the person writing to it.
class AgentTextWindow : public PairedWindow {
 protected:
  // Types `text` where the focus is, sends it with Enter, and checks the agent
  // gets it in time.
  void person_writes(const std::string& text) {
    const int since = driver_->last_seq();
    type_text(text);
    keys({"Return"});
    const auto got = driver_->wait_for("msg", since, kReachesAgentMs);
    ASSERT_TRUE(got) << "the agent did not get \"" << text << "\": " << driver_->last_error();
    EXPECT_EQ((*got)["frame"].value("text", ""), text);
  }

  static std::string row(const std::string& id) { return "document.querySelector('[data-message-id=" + js_text(id) + "]')"; }
};

}  // namespace zun::test
