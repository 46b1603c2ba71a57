// The real program paired with an agent that turns it away in ways asking
// again cannot mend: a host that drops each link right after its welcome (a
// device limit), a download the agent describes past the limits, an older
// history page answered with an error. The program asks at a growing pace,
// ends what cannot pass with words, and offers "Повторить" where the person
// may try. What the agent received is read from the double's frame log, what
// the window shows from its page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/base64.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kPictureRow = "document.querySelector('[data-message-id=\"pic-big\"]')";
const std::string kLength = "(document.querySelector('.zun-window')?.dataset.conversationLength ?? '')";
const std::string kOlderNotice = "[...document.querySelectorAll('.zun-offline-notice')].find((n) => n.textContent.startsWith("
                                 "'Не удалось загрузить более ранние сообщения: агент занят'))";

class LinkPolicy : public PairedWindow {
 protected:
  // The entries of type `t` in direction `dir` the double logged since `since`.
  size_t logged(const std::string& t, const std::string& dir, int since) {
    return driver_->ask({{"op", "log"}, {"t", t}, {"dir", dir}, {"since", since}}).value_or(Json::array()).size();
  }

  void fault(const Json& body) {
    const Json armed = driver_->control_call("POST", "/fault", body);
    ASSERT_FALSE(armed.contains("error")) << armed.dump();
  }
};

TEST_F(LinkPolicy, AHostThatDropsEachLinkAfterItsWelcomeIsAskedAtAGrowingPaceAndShowsNoLatency) {
  ASSERT_NO_FATAL_FAILURE(start_paired());
  ASSERT_NO_FATAL_FAILURE(fault({{"kind", "close_after_welcome"}, {"ms", 200}, {"code", 4401}}));
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(fault({{"kind", "close"}, {"code", 1008}, {"reason", "device_limit"}}));
  // The link that lasted is gone, and with it its latency: from here on, every latency the window writes is noted.
  ASSERT_TRUE(driver_->shows("!/\\d+ мс/.test(document.body.innerText)", 20s)) << driver_->read("document.body.innerText");
  ASSERT_EQ(driver_->read("(() => { window.__zunLatencies = [];"
                          " new MutationObserver(() => { const m = document.body.innerText.match(/\\d+ мс/);"
                          " if (m) window.__zunLatencies.push(m[0]); })"
                          ".observe(document.body, {subtree: true, childList: true, characterData: true}); return true; })()"),
            true);
  std::this_thread::sleep_for(30s);

  const size_t welcomes = logged("welcome", "out", since);
  const size_t pages = logged("history", "in", since);
  EXPECT_GE(welcomes, 2u) << "the program stopped asking";
  EXPECT_LE(welcomes, 15u);
  EXPECT_LE(pages, 15u);
  EXPECT_EQ(driver_->read("window.__zunLatencies.join(' ')"), "") << "a link that keeps dying was shown with a latency";
  screenshots_at_widths("main-window-link-keeps-dying");

  // The host lets the links stay: the program is back, and once the link has lasted its latency shows.
  ASSERT_NO_FATAL_FAILURE(fault({{"kind", "close_after_welcome"}, {"on", false}}));
  EXPECT_TRUE(driver_->shows(kAgentOnline + " && /\\d+ мс/.test(document.body.innerText)", 60s))
      << driver_->read("document.body.innerText");
}

TEST_F(LinkPolicy, ADownloadTheAgentDescribesPastTheLimitsEndsWithWordsWithinAMinute) {
  ASSERT_NO_FATAL_FAILURE(start_paired());
  const std::string picture = "\x89PNG\r\n\x1a\nnot really a picture";
  const std::string data = base64_encode(as_bytes(picture));
  ASSERT_NO_FATAL_FAILURE(agent_sends({{"t", "image"}, {"id", "pic-big"}, {"attachment_id", "pic-big"}, {"name", "pic-big.png"},
                                       {"mime", "image/png"}, {"size", picture.size()}, {"data_b64", data}}));
  ASSERT_TRUE(driver_->shows(kPictureRow + " !== null", 30s)) << driver_->read("document.body.innerText");
  // The archive now describes the file in chunks one byte over the limit.
  const Json kept = driver_->control_call("POST", "/archive", {{"id", "pic-big"}, {"name", "pic-big.png"}, {"mime", "image/png"},
                                                               {"dataBase64", data}, {"chunkSize", 524289}});
  ASSERT_FALSE(kept.contains("error")) << kept.dump();

  // After a restart the picture is only in the archive.
  app_->terminate();
  ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
  const int since = driver_->last_seq();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  const std::string chip = kPictureRow + "?.querySelector('.is-unavailable')";
  ASSERT_TRUE(driver_->shows(chip + "?.textContent.includes('агент описал файл так, что его нельзя принять') === true", 60s))
      << driver_->read(kPictureRow + "?.outerHTML ?? 'no row'");
  screenshots_at_widths("main-window-download-refused-for-good");

  // It stays ended: not asked for on every reconnect, and never said to be away while the agent is online.
  std::this_thread::sleep_for(20s);
  EXPECT_LE(logged("file_get", "in", since), 2u);
  EXPECT_TRUE(driver_->shows(kAgentOnline));
  EXPECT_EQ(driver_->read("document.body.innerText.includes('агент не в сети')"), false) << driver_->read("document.body.innerText");
}

TEST_F(LinkPolicy, AnOlderPageAnsweredWithAnErrorSaysSoAndComesOnRetry) {
  ASSERT_NO_FATAL_FAILURE(start_paired());
  const Json flood = driver_->control_call("POST", "/flood", {{"count", 120}});
  ASSERT_EQ(flood.value("sent", 0), 120) << flood.dump();
  app_->terminate();
  ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(kLength + " === '50'", 60s)) << driver_->read(kLength);

  // Every history request from now on is answered with a plain error; the person scrolls to the top.
  ASSERT_NO_FATAL_FAILURE(fault({{"kind", "plain_error"}, {"t", "history"}, {"code", "busy"}, {"count", -1}}));
  const int since = driver_->last_seq();
  ASSERT_TRUE(eventually([&] {
    driver_->read("(() => { const s = document.querySelector('.zun-chat-stream'); s.scrollTop = 0;"
                  " s.dispatchEvent(new Event('scroll')); return true; })()");
    return driver_->read(kOlderNotice + " !== undefined") == true;
  }, 60s)) << driver_->read("document.body.innerText");
  EXPECT_EQ(driver_->read("document.querySelector('.zun-history-loading')?.textContent ?? ''"), "");
  screenshots_at_widths("main-window-older-page-refused");
  // Refused once, it is not asked for again by itself.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(logged("history", "in", since), 1u);

  // The errors stop and the person presses "Повторить": the page comes.
  ASSERT_NO_FATAL_FAILURE(fault({{"kind", "plain_error"}, {"t", "history"}, {"count", 0}}));
  ASSERT_TRUE(click_on(kOlderNotice + "?.querySelector('button')"));
  EXPECT_TRUE(driver_->shows(kLength + " === '100' && " + kOlderNotice + " === undefined", 30s))
      << driver_->read(kLength) << " " << driver_->read("document.body.innerText");
}

}  // namespace
}  // namespace zun::test
