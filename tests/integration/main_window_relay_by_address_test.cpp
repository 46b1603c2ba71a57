// The real program paired through a relay reached by its IP address:
// nothing in the relay's address says "relay", and the agent names it without
// a room. What the agent and its relay saw is read from the double's log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;


class RelayByAddress : public PairedWindow {};

// The last open authenticated agent connection among `connections`, or null.
Json open_link(const Json& connections) {
  Json found;
  for (const Json& each : connections) {
    if (each["authenticated"] == true && each["closed"] == false) found = each;
  }
  return found;
}

// A relay reached by its IP address: nothing in its address says "relay", and
// the agent names it without a room. Paired through the pairing's room, it
// stays the agent's relay: when the local link the program started on is
// lost, the program comes back through the relay's room for this device.
TEST_F(RelayByAddress, ARelayReachedByItsAddressBringsTheAgentBackWhenTheLocalLinkIsLost) {
  ASSERT_TRUE(driver_->ask({{"op", "script"}, {"relayRooms", false}})) << driver_->last_error();
  pairing_request_["bareRelay"] = true;
  ASSERT_NO_FATAL_FAILURE(start_paired());
  const Json devices = driver_->control_call("GET", "/devices");
  ASSERT_TRUE(devices.is_array() && devices.size() == 1) << devices.dump();
  const std::string device_room = "dev-" + devices[0]["deviceId"].get<std::string>();

  // Started again, it goes to the local address: first, or (when that answers
  // late on a loaded machine) at a following ping period.
  app_->terminate();
  ASSERT_TRUE(driver_->ask({{"op", "detach"}})) << driver_->last_error();
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  Json local;
  ASSERT_TRUE(eventually([&] {
    local = open_link(driver_->control_call("GET", "/connections"));
    return local.is_object() && local["kind"] == "lan";
  }, 70s)) << driver_->control_call("GET", "/connections").dump();
  ASSERT_TRUE(driver_->shows(kAgentOnline, 40s)) << driver_->read("document.body.innerText");

  // The local network goes away with the link on it.
  const int lost = driver_->last_seq();
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "lan_down"}}).contains("error"));
  ASSERT_FALSE(driver_->control_call("POST", "/fault", {{"kind", "close"}, {"conn", local["id"]}, {"code", 1001}, {"reason", "gone"}})
                   .contains("error"));
  const auto joined = driver_->ask({{"op", "wait"}, {"t", "join"}, {"dir", "event"}, {"since", lost}, {"timeoutMs", 30000}});
  ASSERT_TRUE(joined) << driver_->last_error();
  EXPECT_EQ((*joined)["frame"], Json({{"role", "frontend"}, {"room", device_room}}));
  ASSERT_TRUE(driver_->shows(kAgentOnline, 40s)) << driver_->read("document.body.innerText");
  const Json relayed = open_link(driver_->control_call("GET", "/connections"));
  EXPECT_EQ(relayed["kind"], "relay") << driver_->control_call("GET", "/connections").dump();
  EXPECT_EQ(relayed["room"], device_room);
}

}  // namespace
}  // namespace zun::test
