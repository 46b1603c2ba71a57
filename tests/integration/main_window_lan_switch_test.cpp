// The real program paired through a relay with an agent that also has a
// local-network address: when the program starts while that address is out
// of reach it comes up on the relay, fetches the pictures of the history
// from the agent's archive (one of them arrives damaged and is refused), and
// moves to the local address at a following ping once it answers. What the
// agent saw is read from the double's frame log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/base64.hpp"
#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

const std::string kOnline = "document.querySelectorAll('.zun-rail-item').length === 1"
                            " && !document.querySelector('.zun-rail-item').title.includes('Оффлайн')";

class LanSwitch : public PairedWindow {
 protected:
  void agent_sends(const Json& frame) {
    const Json answer = driver_->control_call("POST", "/send", {{"frame", frame}});
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
  }

  // The open authenticated agent connection, or null.
  Json open_link() {
    Json found;
    for (const Json& each : driver_->control_call("GET", "/connections")) {
      if (each["authenticated"] == true && each["closed"] == false) found = each;
    }
    return found;
  }
};

TEST_F(LanSwitch, ARelayLinkMovesToTheLocalAddressAfterTheHistoryPicturesAndCarriesTheNextMessage) {
  ASSERT_NO_FATAL_FAILURE(start_paired());
  ASSERT_EQ(open_link()["kind"], "relay") << driver_->control_call("GET", "/connections").dump();

  // Three pictures in the conversation, kept in the agent's archive.
  const std::string picture = "\x89PNG\r\n\x1a\nnot really a picture";
  for (const std::string id : {"pic-1", "pic-2", "pic-3"}) {
    agent_sends({{"t", "image"}, {"id", id}, {"attachment_id", "arch-" + id}, {"name", id + ".png"}, {"mime", "image/png"},
                 {"size", picture.size()}, {"data_b64", base64_encode(as_bytes(picture))}});
  }
  ASSERT_TRUE(driver_->shows("document.querySelector('[data-message-id=\"pic-3\"]') !== null", 30s));
  // The archive now sends the second one with a digest that does not match.
  const Json damaged = driver_->control_call("POST", "/archive", {{"id", "arch-pic-2"}, {"name", "pic-2.png"}, {"mime", "image/png"},
                                                                    {"dataBase64", base64_encode(as_bytes(picture))}, {"badDigest", true}});
  ASSERT_FALSE(damaged.contains("error")) << damaged.dump();

  // Started again while the local network is out of reach: it comes up on the relay.
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "lan_down"}}).contains("error"));
  app_->terminate();
  const int since = driver_->last_seq();
  ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  ASSERT_TRUE(driver_->shows(kOnline, 40s)) << driver_->read("document.body.innerText");
  ASSERT_EQ(open_link()["kind"], "relay") << driver_->control_call("GET", "/connections").dump();
  // The pictures are fetched from the archive; the damaged one is refused.
  ASSERT_TRUE(driver_->ask({{"op", "wait"}, {"t", "file_cancel"}, {"dir", "in"}, {"since", since}, {"timeoutMs", 30000}}))
      << driver_->last_error();
  ASSERT_TRUE(driver_->shows("document.querySelector('[data-message-id=\"pic-2\"] .is-unavailable') !== null", 30s))
      << driver_->read("document.querySelector('[data-message-id=\"pic-2\"]')?.outerHTML ?? 'no row'");

  // The local network answers again; within two ping periods the link is there.
  const int reachable = driver_->last_seq();
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "lan_down"}, {"on", false}}).contains("error"));
  std::optional<Json> moved;
  for (int tries = 0; tries < 3 && !moved; ++tries) {
    const auto welcomed = driver_->ask({{"op", "wait"}, {"t", "authenticated"}, {"dir", "event"}, {"since", reachable}, {"timeoutMs", 30000}});
    if (welcomed) moved = welcomed;
  }
  ASSERT_TRUE(moved) << "no new link within two ping periods: " << driver_->control_call("GET", "/connections").dump();
  const Json link = open_link();
  ASSERT_EQ(link["kind"], "lan") << driver_->control_call("GET", "/connections").dump();
  ASSERT_TRUE(driver_->shows(kOnline)) << driver_->read("document.body.innerText");

  // A typed message goes over the local link.
  const int typed = driver_->last_seq();
  ASSERT_TRUE(click(".zun-composer-textarea"));
  type_text("over the local network");
  keys({"Return"});
  const auto sent = driver_->wait_for("msg", typed);
  ASSERT_TRUE(sent) << driver_->last_error();
  EXPECT_EQ((*sent)["conn"], link["id"]);
  EXPECT_EQ((*sent)["frame"]["text"], "over the local network");
}

}  // namespace
}  // namespace zun::test
