// The person's newest message stays in view in the real program whatever
// becomes of it: a message whose file the agent refuses turns into a taller
// "не отправлено" bubble while the composer gets its text and file back, and
// the stream still ends at that bubble.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/delivery_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

class NewestInView : public DeliveryWindow {
 protected:
  // A conversation long enough that the stream scrolls.
  void long_conversation() {
    const double ts = driver_->read("Date.now() / 1000").get<double>() - 3600;
    Json rows = Json::array();
    for (int i = 0; i < 40; ++i) {
      rows.push_back({{"id", "earlier-" + std::to_string(i)},
                      {"role", i % 2 == 0 ? "user" : "assistant"},
                      {"text", "Сообщение номер " + std::to_string(i) + " из длинного разговора."},
                      {"ts", ts + i}});
    }
    ASSERT_FALSE(driver_->control_call("POST", "/send", {{"frame", {{"t", "history"}, {"session_key", "main"}, {"messages", rows}, {"has_more", false}}}})
                     .contains("error"));
    ASSERT_TRUE(driver_->shows("document.querySelector('.zun-chat-stream')?.innerText.includes('Сообщение номер 39') === true"))
        << driver_->read("document.body.innerText");
    ASSERT_NO_FATAL_FAILURE(agent_says("последнее слово агента"));
  }

  // The whole of the row lies inside the stream's visible rectangle.
  std::string inside_the_stream(const std::string& row) {
    return "(() => { const row = " + row + "; const stream = document.querySelector('.zun-chat-stream');"
           " if (!row || !stream) return false; const r = row.getBoundingClientRect(), s = stream.getBoundingClientRect();"
           " return r.top >= s.top - 1 && r.bottom <= s.bottom + 1; })()";
  }
  std::string rectangles(const std::string& row) {
    return "(() => { const row = " + row + "; const stream = document.querySelector('.zun-chat-stream');"
           " const box = (e) => e ? [Math.round(e.getBoundingClientRect().top), Math.round(e.getBoundingClientRect().bottom)] : null;"
           " return {row: box(row), stream: box(stream), scrollTop: stream?.scrollTop, scrollHeight: stream?.scrollHeight,"
           " clientHeight: stream?.clientHeight}; })()";
  }
};

TEST_F(NewestInView, AMessageWhoseFileIsRefusedEndsTheStreamAsNotSent) {
  start_paired();
  ASSERT_NO_FATAL_FAILURE(long_conversation());
  const TempFolder folder;
  const fs::path file = sparse_file(folder, "refused.bin", 2'000'000);
  ASSERT_NO_FATAL_FAILURE(choose_in_open_dialog(file));
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "bad_upload"}}).contains("error"));
  ASSERT_TRUE(click(".zun-composer-textarea"));
  type_text("first line");
  keys({"shift+Return"});
  type_text("second line");
  keys({"Return"});

  ASSERT_TRUE(driver_->shows(not_sent("first line"), 60s)) << driver_->read(kLastUserRow + "?.innerText");
  // Once the stream has come to rest, wherever it rests.
  Json before;
  ASSERT_TRUE(eventually([&] {
    const Json now = driver_->read(rectangles(row_with("first line")));
    std::this_thread::sleep_for(500ms);
    const bool still = now == before;
    before = now;
    return still;
  }));
  EXPECT_TRUE(driver_->read(inside_the_stream(row_with("first line"))) == true) << driver_->read(rectangles(row_with("first line"))).dump();
  screenshots_at_widths("newest-not-sent");
}

}  // namespace
}  // namespace zun::test
