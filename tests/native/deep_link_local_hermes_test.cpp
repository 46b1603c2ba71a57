// Which links are pairing links, and finding a local agent host and its ticket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "deep_link/deep_link.hpp"
#include "local_agent/local_hermes.hpp"
#include "support/desktop.hpp"

namespace zun {
namespace {

TEST(DeepLink, OnlyPairAndConnectLinksOfOurSchemePass) {
  struct Case {
    const char* url;
    const char* accepted;  // nullptr: dropped
  } cases[] = {
      {"zun://pair?x", "zun://pair?x"},
      {"zun://connect/extra?x=1", "zun://connect/extra?x=1"},
      {"ZUN://pair?x", "zun://pair?x"},
      {"zun://pair?ticket=T&server=wss%3A%2F%2Fr.example", "zun://pair?ticket=T&server=wss%3A%2F%2Fr.example"},
      {"zun://PAIR?x", nullptr},
      {"zun://desk-login?v=1", nullptr},
      {"zun:pair", nullptr},
      {"https://pair/connect?x", nullptr},
      {"not a url", nullptr},
      {"zun://pair\xff", nullptr},
  };
  for (const auto& c : cases) {
    const auto accepted = accepted_pairing_link(c.url);
    if (c.accepted) {
      // Compares the optional itself, so a link dropped by mistake fails the row instead of
      // dereferencing nothing.
      EXPECT_EQ(accepted, c.accepted) << c.url;
    } else {
      EXPECT_FALSE(accepted) << c.url;
    }
  }
}

// The first element is the program name. A link counts only as the single argument after it, so
// adding "--toggle" makes even a valid link ignored.
TEST(DeepLink, OnlyASingleArgumentIsALink) {
  EXPECT_EQ(link_argument({"zun-desktop", "zun://connect?x"}), "zun://connect?x");
  EXPECT_FALSE(link_argument({"zun-desktop", "zun://connect?x", "--toggle"}));
  EXPECT_FALSE(link_argument({"zun-desktop"}));
  EXPECT_FALSE(link_argument({"zun-desktop", "https://x.example"}));
}

// A link is complete when it has both a non-empty ticket and a server. In the third row the link
// with ticket A has no server, so the search moves on to B. The rows also show where a link ends
// in surrounding text: at a line break or at either kind of quote.
TEST(LocalHermes, FindsTheFirstCompleteConnectLink) {
  struct Case {
    const char* output;
    const char* deeplink;  // nullptr: no ticket
    const char* room;      // nullptr: null
  } cases[] = {
      {"Link: zun://connect?ticket=T1&server=wss%3A%2F%2Fh.example%3A8443\n",
       "zun://connect?ticket=T1&server=wss%3A%2F%2Fh.example%3A8443", nullptr},
      {R"({"link":"zun://connect?ticket=T2&server=s&room=r1"})", "zun://connect?ticket=T2&server=s&room=r1", "r1"},
      {"zun://connect?ticket=A\nthen zun://connect?ticket=B&server=s&room=", "zun://connect?ticket=B&server=s&room=",
       ""},
      {"<a href='zun://connect?ticket=C&server=s'>", "zun://connect?ticket=C&server=s", nullptr},
      {"zun://connect?ticket=&server=s", nullptr, nullptr},
      {"nothing here", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const Json result = local_hermes::parse(c.output);
    if (!c.deeplink) {
      EXPECT_EQ(result, (Json{{"error", "zunctl did not return a connection ticket"}, {"ok", false}})) << c.output;
      continue;
    }
    EXPECT_EQ(result["ok"], true) << c.output;
    EXPECT_EQ(result["deeplink"], c.deeplink);
    // A missing room must be null, while "room=" gives an empty string; the two are kept apart.
    EXPECT_EQ(result["room"], c.room ? Json(c.room) : Json());
    EXPECT_EQ(result["server"].get<std::string>().empty(), false);
  }
  // For a repeated key the last value wins. The next line checks that field values are
  // percent-decoded, although the deeplink field keeps the link as it was written.
  EXPECT_EQ(local_hermes::parse("zun://connect?ticket=a+b&server=wss%3A%2F%2Fx&ticket=last")["ticket"], "last");
  EXPECT_EQ(local_hermes::parse("zun://connect?ticket=a+b&server=wss%3A%2F%2Fx")["server"], "wss://x");
}

// Points HOME at a temporary folder for each test, so the script lookup finds only what
// write_script() put there. The tests write a script, then call ticket() or detect(), which look
// it up again each time.
class LocalHermesHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    previous_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.root().c_str(), 1);
  }
  void TearDown() override { setenv("HOME", previous_.c_str(), 1); }
  std::filesystem::path write_script(const std::string& body) {
    const auto folder = home_.root() / ".hermes/plugins/zun-platform";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before anything runs it. Writing again replaces the earlier script.
    std::ofstream(folder / "zunctl.py") << body;
    return folder / "zunctl.py";
  }
  Json ticket(bool direct, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto path = local_hermes::script();
    // This answer is made here, not by issue_ticket(); it stands for a failed script lookup.
    if (!path) return Json{{"error", "zunctl not found"}, {"ok", false}};
    return local_hermes::issue_ticket({.argv = local_hermes::ticket_argv(*path, direct), .limit = limit});
  }
  test::TempHome home_;
  std::string previous_;
};

TEST_F(LocalHermesHome, DetectionReportsTheScriptAndThePort) {
  // Close-on-exec keeps child processes from inheriting the socket and holding the port open.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The expected objects below spell the port out as 8790, so they have to change together with
  // kPort.
  address.sin_port = htons(local_hermes::kPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(listener);
    GTEST_SKIP() << "port 8790 is in use on this machine";
  }
  // The socket is bound but not yet listening, so connections are refused and nothing may be
  // found. Binding first also keeps other programs from answering on the port.
  EXPECT_EQ(local_hermes::detect()["source"], "none");
  ::listen(listener, 4);
  EXPECT_EQ(local_hermes::detect(),
            (Json{{"agentName", nullptr}, {"directUrl", "ws://127.0.0.1:8790"}, {"found", true}, {"port", 8790},
                  {"source", "port"}, {"zunctlPath", nullptr}}));
  ::close(listener);
  // The listener is closed by now, so only the script can be found, and the port and direct
  // address go back to null.
  const auto path = write_script("print('x')\n");
  EXPECT_EQ(local_hermes::detect(),
            (Json{{"agentName", nullptr}, {"directUrl", nullptr}, {"found", true}, {"port", nullptr},
                  {"source", "zunctl"}, {"zunctlPath", path.string()}}));
}

TEST_F(LocalHermesHome, TicketFromTheScriptOrTheFixedFailureTexts) {
  EXPECT_EQ(ticket(true)["error"], "zunctl not found");
  // The fake script names its server after the flag it received, so the server field shows whether
  // ticket_argv() passed --direct.
  write_script(
      "import sys\n"
      "print('args', ' '.join(sys.argv[1:]), file=sys.stderr)\n"
      "print('Ticket: zun://connect?ticket=T&server=' + ('direct' if '--direct' in sys.argv else 'relay'))\n");
  EXPECT_EQ(ticket(true)["server"], "direct");
  EXPECT_EQ(ticket(false)["server"], "relay");
  // A failing exit status outweighs the usable link that was printed before it.
  write_script("print('zun://connect?ticket=T&server=s')\nraise SystemExit(1)\n");
  EXPECT_EQ(ticket(true)["error"], "zunctl ticket failed");
  write_script("print('no link')\n");
  EXPECT_EQ(ticket(true)["error"], "zunctl did not return a connection ticket");
  // The flush sends the link out before the sleep, so the run must fail on its time limit even
  // though a link was already printed. The script sleeps for 30 seconds, so finishing within 10
  // shows that the caller did not wait for it.
  write_script("import time\nprint('zun://connect?ticket=T&server=s', flush=True)\ntime.sleep(30)\n");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ticket(true, std::chrono::milliseconds(500))["error"], "zunctl ticket failed");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The link comes after 3,145,728 filler characters. The expected text is the one for a missing
  // link, not for a failed run, so long output is cut off without counting as an error.
  write_script("import sys\nsys.stdout.write('x' * (3 << 20))\nprint(' zun://connect?ticket=T&server=s')\n");
  EXPECT_EQ(ticket(true)["error"], "zunctl did not return a connection ticket");  // past the 1 MiB cap
}

}  // namespace
}  // namespace zun
