// A long conversation in the real program while its window changes width:
// text wraps to more or fewer lines, every row changes height, and the person
// should still see the part of the conversation they were reading. Sizes go
// through xdotool; the page is read through the web engine's remote inspector.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

// Long enough to wrap onto several lines at any width of the window.
const std::string kLongText =
    "Длинное сообщение агента, которое переносится на несколько строк: чем уже окно, тем выше каждая строка "
    "разговора, и тем больше пикселей занимает вся история над последним сообщением. Ещё немного текста, "
    "чтобы перенос был заметен и на широком окне.";
constexpr int kMessages = 40;

const std::string kStream = "document.querySelector('.zun-chat-stream')";

// The message's row lies whole inside the stream's visible box.
std::string fully_in_view(const std::string& message_id) {
  return "(() => { const s = " + kStream + "?.getBoundingClientRect();"
         " const row = document.querySelector('[data-message-id=' + JSON.stringify(" + js_text(message_id) + ") + ']');"
         " const r = row?.getBoundingClientRect();"
         " return !!s && !!r && r.top >= s.top - 1 && r.bottom <= s.bottom + 1; })()";
}

// The first message whose row reaches into the stream's visible box, the
// share of its height above the box's top, and its height.
const std::string kFirstVisible =
    "(() => { const s = " + kStream + ".getBoundingClientRect();"
    " const rows = [...document.querySelectorAll('[data-message-id]')].filter((e) => {"
    "   const r = e.getBoundingClientRect(); return r.bottom > s.top + 1 && r.top < s.bottom; });"
    " rows.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);"
    " const first = rows[0]; if (!first) return null; const r = first.getBoundingClientRect();"
    " return [first.dataset.messageId, (s.top - r.top) / r.height, r.height]; })()";

const std::string kWhere =
    "(() => { const s = " + kStream + "; return JSON.stringify({ width: innerWidth, top: s.scrollTop,"
    " height: s.scrollHeight, view: s.clientHeight }); })()";

class ConversationResized : public PairedWindow {
 protected:
  // A paired window showing a conversation several screens long, at its newest message.
  void start_with_long_conversation() {
    ASSERT_NO_FATAL_FAILURE(start_paired());
    const Json flood = driver_->control_call("POST", "/flood", {{"count", kMessages}, {"perSecond", 200}, {"text", kLongText}});
    ASSERT_EQ(flood.value("sent", 0), kMessages) << flood.dump();
    ASSERT_TRUE(driver_->shows("document.querySelector('.zun-window')?.dataset.conversationLength === '" +
                               std::to_string(kMessages) + "'", 60s));
    ASSERT_TRUE(driver_->shows(fully_in_view(newest()), 20s)) << driver_->read(kWhere);
    ASSERT_TRUE(driver_->shows(kStream + ".scrollHeight > 3 * " + kStream + ".clientHeight"))
        << "not long enough to scroll: " << driver_->read(kWhere);
  }

  static std::string newest() { return "flood-" + std::to_string(kMessages); }

  // Resizes the window and waits until the page has the new width and the
  // stream has stopped moving (rows re-measured, scroll settled).
  void resize_to(int width) {
    tool_output({"/usr/bin/xdotool", "windowsize", "--sync", find_window_id(kMainTitle), std::to_string(width), "820"});
    ASSERT_TRUE(driver_->shows("innerWidth === " + std::to_string(width))) << driver_->read("innerWidth");
    settle();
  }

  void settle() {
    Json before;
    ASSERT_TRUE(eventually([&] {
      const Json now = driver_->read(kWhere);
      std::this_thread::sleep_for(400ms);
      const bool still = now == before && now == driver_->read(kWhere);
      before = now;
      return still;
    }, 20s)) << driver_->read(kWhere);
  }
};

// The person writes while reading: a draft that fits the composer's one line
// at full width and takes two when narrow, so narrowing the window makes the
// list both narrower and lower.
TEST_F(ConversationResized, AtTheNewestMessageTheNewestStaysInViewThroughWidthChanges) {
  ASSERT_NO_FATAL_FAILURE(start_with_long_conversation());
  const std::string draft = "A draft reply that the person writes while reading the newest message";
  const std::string field = "document.querySelector('.zun-composer-textarea')";
  ASSERT_TRUE(click(".zun-composer-textarea"));
  ASSERT_TRUE(driver_->shows("document.activeElement === " + field)) << driver_->read("document.activeElement?.className");
  type_text(draft);
  ASSERT_TRUE(driver_->shows(field + ".value === " + js_text(draft) + " && " + field + ".scrollHeight <= " + field + ".clientHeight"))
      << driver_->read("[" + field + ".value, " + field + ".scrollHeight, " + field + ".clientHeight]");
  ASSERT_NO_FATAL_FAILURE(settle());
  ASSERT_EQ(driver_->read(fully_in_view(newest())), true) << "with the draft: " << driver_->read(kWhere);
  screenshot("main-window-long-conversation-1280.png");

  ASSERT_NO_FATAL_FAILURE(resize_to(640));
  EXPECT_EQ(driver_->read(fully_in_view(newest())), true) << "narrowed: " << driver_->read(kWhere);
  screenshot("main-window-long-conversation-640.png");

  ASSERT_NO_FATAL_FAILURE(resize_to(1280));
  EXPECT_EQ(driver_->read(fully_in_view(newest())), true) << "widened again: " << driver_->read(kWhere);

  // The inspector opening beside the list narrows it, closing it widens it.
  const std::string inspector = R"x(button[title="Инспектор (Cmd/Ctrl+I)"])x";
  ASSERT_TRUE(click(inspector));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-inspector-slot') !== null"));
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(driver_->read(fully_in_view(newest())), true) << "inspector open: " << driver_->read(kWhere);
  ASSERT_TRUE(click(inspector));
  ASSERT_TRUE(driver_->shows("document.querySelector('.zun-inspector-slot') === null"));
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(driver_->read(fully_in_view(newest())), true) << "inspector closed: " << driver_->read(kWhere);
}

TEST_F(ConversationResized, ScrolledUpTheMessageAtTheTopOfTheViewStaysThereThroughWidthChanges) {
  ASSERT_NO_FATAL_FAILURE(start_with_long_conversation());
  ASSERT_TRUE(driver_->read(kStream + ".scrollTop = Math.round(" + kStream + ".scrollHeight / 2)").is_number());
  ASSERT_NO_FATAL_FAILURE(settle());
  // Three quarters of a row above the view's top, as when reading on through it.
  ASSERT_EQ(driver_->read("(() => { const s = " + kStream + "; const box = s.getBoundingClientRect();"
                          " const row = [...document.querySelectorAll('[data-message-id]')]"
                          "   .find((e) => e.getBoundingClientRect().top >= box.top + 1);"
                          " if (!row) return false; const r = row.getBoundingClientRect();"
                          " s.scrollTop += Math.round(r.top - box.top + 0.75 * r.height); return true; })()"),
            true);
  ASSERT_NO_FATAL_FAILURE(settle());
  const Json first = driver_->read(kFirstVisible);
  ASSERT_TRUE(first.is_array()) << driver_->read(kWhere);

  for (const int width : {640, 1280}) {
    ASSERT_NO_FATAL_FAILURE(resize_to(width));
    const Json now = driver_->read(kFirstVisible);
    ASSERT_TRUE(now.is_array()) << driver_->read(kWhere);
    EXPECT_EQ(now[0], first[0]) << "at " << width << ": " << now.dump() << " was " << first.dump() << " " << driver_->read(kWhere);
    // The same share of it above the top, to two pixels of its height now.
    EXPECT_NEAR(now[1].get<double>() * now[2].get<double>(), first[1].get<double>() * now[2].get<double>(), 2)
        << "at " << width << ": " << now.dump() << " was " << first.dump();
  }
}

// The theme's ground is drawn into a picture behind the page (copied on a
// repaint rather than computed again); it must be there in every theme, be the
// theme's own, and follow the window's size.
const std::string kGround =
    "(() => { const c = document.querySelector('canvas#zun-ground'); if (!c) return null;"
    " const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
    " const colours = new Set(); for (let i = 0; i < px.length; i += 4 * 997) colours.add(px[i] + ',' + px[i + 1] + ',' + px[i + 2]);"
    " return JSON.stringify({ marked: document.documentElement.dataset.ground ?? null, theme: document.documentElement.dataset.theme ?? null,"
    "   size: [c.width, c.height], window: [innerWidth, innerHeight], root: getComputedStyle(document.documentElement).backgroundImage,"
    "   colours: colours.size }); })()";

TEST_F(ConversationResized, TheThemesGroundIsDrawnBehindThePageAndFollowsTheWindow) {
  ASSERT_NO_FATAL_FAILURE(start_paired());
  const auto ground = [&] { return Json::parse(driver_->read(kGround).get<std::string>()); };
  ASSERT_TRUE(driver_->shows("document.documentElement.dataset.ground === 'picture'")) << driver_->read(kGround);
  Json seen = ground();
  EXPECT_EQ(seen["size"], seen["window"]) << seen.dump();
  EXPECT_EQ(seen["root"], "none") << "the root still computes the gradients: " << seen.dump();
  // Soft glows over the plain colour: many shades, not one.
  EXPECT_GT(seen["colours"].get<int>(), 20) << seen.dump();

  ASSERT_TRUE(click(R"(button[aria-label="Настройки"])"));
  const std::string vice = "[...document.querySelectorAll('.zun-theme-grid strong')].find((s) => s.textContent === 'Vice Sunset')";
  ASSERT_TRUE(driver_->shows(vice + " !== undefined"));
  ASSERT_TRUE(click_on(vice));
  ASSERT_TRUE(driver_->shows("document.documentElement.dataset.theme === 'vice-sunset' && document.documentElement.dataset.ground === 'picture'", 20s))
      << driver_->read(kGround);
  screenshot("main-window-vice-sunset-settings.png");
  keys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(resize_to(640));
  ASSERT_TRUE(driver_->shows("(() => { const c = document.querySelector('canvas#zun-ground'); return c?.width === innerWidth; })()"))
      << driver_->read(kGround);
  seen = ground();
  EXPECT_EQ(seen["size"], seen["window"]) << seen.dump();
  // The picture under its tint: far more shades than a gradient alone.
  EXPECT_GT(seen["colours"].get<int>(), 100) << seen.dump();
  screenshot("main-window-vice-sunset-640.png");
}

}  // namespace
}  // namespace zun::test
