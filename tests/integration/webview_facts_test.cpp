// What the shell relies on in WebKitGTK, checked on the real shell layer with
// test pages (the shell fixture), so an engine upgrade that breaks one shows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/desktop.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

// Each test starts the fixture program with the name of a page suite and checks the JSON that its
// page reports on stdout. Processes started within one test share home_, which is how a second
// launch finds the first one's stored data.
class WebViewFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  }

  std::unique_ptr<ChildProcess> start(std::vector<std::string> args) {
    // Callers pass the suite and its options; the program's path goes in front as argv[0].
    args.insert(args.begin(), build_path("tests/zun-shell-fixture"));
    return std::make_unique<ChildProcess>(ProcessOptions{.argv = args, .extra_env = home_.env()});
  }

  // The next report of the given window.
  Json report(ChildProcess& fixture, const std::string& window = "main") {
    // Reading goes on from offset_, so repeated calls return successive reports. Lines from other
    // windows are passed over for good: a test that wants both windows must ask in the order they
    // report. The 30 seconds apply to each line, not to the whole search.
    while (auto line = next_line(fixture, "REPORT ", offset_, 30s)) {
      Json parsed = Json::parse(*line);
      if (parsed.value("window", "") == window) return parsed;
    }
    // Records the failure without leaving the test, which a function returning a value could not
    // do with a fatal assertion.
    ADD_FAILURE() << "no report from " << window << "; stderr: " << fixture.stderr_text();
    return Json::object();
  }

  TempHome home_;
  // Belongs to the output of one process; a test that starts another fixture has to set it back to
  // 0.
  std::size_t offset_ = 0;
};

TEST_F(WebViewFacts, BridgeRepliesBothWaysUnderTheContentPolicyInASecureContext) {
  auto fixture = start({"bridge"});
  const Json r = report(*fixture);
  EXPECT_EQ(r["hasIpc"], true);
  EXPECT_EQ(r["frozen"], true);
  EXPECT_EQ(r["secure"], true);
  EXPECT_EQ(r["uuid"], true);
  EXPECT_EQ(r["subtle"], true);
  EXPECT_EQ(r["evalBlocked"], true);
  EXPECT_EQ(r["inlineBlocked"], true);
  EXPECT_EQ(r["contentType"], "text/javascript; charset=utf-8");
  // Replies are wrapped as {"ok": value} or {"err": message}. This one also takes a letter outside
  // ASCII there and back.
  EXPECT_EQ(r["echo"], (Json{{"ok", {{"a", 1}, {"b", "ж"}}}}));
  EXPECT_EQ(r["fail"], (Json{{"err", "fixture failure"}}));
  // An unknown command is reported as not found, whereas the two below are refused by the access
  // list and say so.
  EXPECT_EQ(r["unknown"], (Json{{"err", "Command nope not found"}}));
  EXPECT_EQ(r["shellOpen"], (Json{{"err", "Command plugin:shell|open not allowed by ACL"}}));
  EXPECT_EQ(r["windowShow"], (Json{{"err", "Command plugin:window|show not allowed by ACL"}}));
  EXPECT_EQ(r["clipboard"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(r["late"], (Json{{"ok", "late"}}));  // a reply from a worker after the handler returned
  EXPECT_EQ(r["failingTask"], (Json{{"err", "task failed"}}));
  EXPECT_EQ(r["bytes"], (Json{{"err",
                               "invalid args `value` for command `echo`: command echo expected a value for key value "
                               "but the IPC call used a bytes payload"}}));
  EXPECT_TRUE(r["forged"].contains("err")) << r["forged"];
  // A frame gets no bridge and cannot guess the token.
  EXPECT_EQ(r["frame"]["frameHasIpc"], false) << r["frame"];
  // The frame's attempt must be turned away with this very message, not merely fail in some way.
  EXPECT_EQ(r["frame"]["forged"], (Json{{"err", "IPC call refused"}}));
  // Builds 0 to 19. Comparing whole arrays catches a lost, doubled or reordered event.
  Json expected_events = Json::array();
  for (int i = 0; i < 20; ++i) expected_events.push_back(i);
  EXPECT_EQ(r["events"], expected_events);  // delivered from a worker thread under a no-eval policy, in order
  EXPECT_EQ(r["afterUnlisten"], 20);
  // Each payload arrives as the value that was sent, whatever its text holds.
  EXPECT_EQ(r["payloadsEchoed"], r["payloadsSent"]);
  EXPECT_EQ(r["protoKeptAsKey"], true);
}

TEST_F(WebViewFacts, PageOnOurSchemeReachesWebSocketsOnLoopback) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so the port is 0 and the kernel picks a free one at bind; getsockname then reads back
  // which one to pass to the page.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening starts before the fixture does, so the page's first attempt finds an open port.
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  auto fixture = start({"ws", "--port", std::to_string(ntohs(address.sin_port))});
  // accept would block without limit if the page never connected; poll gives up after 30 seconds.
  pollfd wait{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&wait, 1, 30000), 1) << "no connection from the page";
  const int connection = ::accept(listener, nullptr, nullptr);
  // recv gets at most 511 of the 512 zeroed bytes, so the text stays null-terminated for
  // std::string.
  char buffer[512] = {};
  const auto n = ::recv(connection, buffer, sizeof buffer - 1, 0);
  EXPECT_GT(n, 0);
  // The page's handshake request is proof enough that the connection was let through; no answer is
  // sent.
  EXPECT_NE(std::string(buffer).find("Upgrade: websocket"), std::string::npos) << buffer;
  ::close(connection);
  ::close(listener);
}

TEST_F(WebViewFacts, LocalStorageSurvivesAnExitRightAfterTheWrite) {
  {
    // The writer exits by itself, and the scope ends it before the reader starts on the same home.
    // The value can therefore reach the reader only by way of the disk.
    auto writer = start({"storage-write", "--value", "kept"});
    EXPECT_EQ(writer->wait_for_exit(30s), 0) << writer->stderr_text();
  }
  auto reader = start({"storage-read"});
  EXPECT_EQ(report(*reader)["value"], "kept");
}

TEST_F(WebViewFacts, BroadcastChannelReachesTheOtherWindow) {
  auto fixture = start({"broadcast"});
  EXPECT_EQ(report(*fixture)["received"], "from-quick-launcher");
}

// The web processes among the fixture's children.
int web_processes(pid_t parent) {
  // A process's first thread has the process id as its thread id, hence the number twice. The file
  // lists the children started by that thread, separated by spaces.
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  int count = 0;
  for (pid_t child = 0; children >> child;) {
    std::ifstream name("/proc/" + std::to_string(child) + "/comm");
    std::string comm;
    std::getline(name, comm);
    // Linux cuts comm to 15 characters, so the 16 of "WebKitWebProcess" lose the last one. A child
    // that has gone in the meantime gives an empty name and is not counted.
    if (comm.starts_with("WebKitWebProces")) ++count;
  }
  return count;
}

TEST_F(WebViewFacts, BothWindowsShareOneWebProcessAndStayApart) {
  auto fixture = start({"windows"});
  const Json main = report(*fixture);
  const Json launcher = report(*fixture, "quick-launcher");
  EXPECT_EQ(main["title"], (Json{{"ok", "Zun Desktop"}}));
  EXPECT_EQ(launcher["title"], (Json{{"ok", "Zun Quick Launcher"}}));
  EXPECT_EQ(main["forged"], (Json{{"err", "IPC call refused"}}));
  EXPECT_EQ(launcher["forged"], (Json{{"err", "IPC call refused"}}));
  // One process for two windows; the refused forgeries above show that sharing it does not let one
  // window speak as the other.
  EXPECT_EQ(web_processes(fixture->pid()), 1);
}

TEST_F(WebViewFacts, TimersOfAHiddenWindowKeepTheirRate) {
  auto fixture = start({"timers"});
  const Json r = report(*fixture, "quick-launcher");
  EXPECT_EQ(r["visibility"], "hidden");
  // Unthrottled, 2000 ms at 50 ms gives about 40 ticks. 25 leaves room for a busy machine, while
  // one tick a second would give about 2.
  EXPECT_GE(r["ticks"].get<int>(), 25) << "a 50 ms interval over 2 s was throttled";
}

TEST_F(WebViewFacts, MicrophoneIsGrantedToOurPageAndTheCameraIsNot) {
  auto fixture = start({"media", "--mock-capture"});
  const Json r = report(*fixture);
  EXPECT_EQ(r["audio"], "granted");
  // The name of the error with which getUserMedia rejects when permission is refused.
  EXPECT_EQ(r["video"], "NotAllowedError");
}

TEST_F(WebViewFacts, NavigationStaysOnOurPageAndOnlyWebAndMailLinksGoToTheOpener) {
  auto fixture = start({"navigation"});
  EXPECT_EQ(report(*fixture)["href"], "zun-app://app/index.html?suite=navigation");
  std::vector<std::string> opened;
  // A separate offset from 0, because the OPEN lines may have been printed before the report that
  // was just read. Half a second without another one ends the list.
  std::size_t offset = 0;
  while (auto line = next_line(*fixture, "OPEN ", offset, 500ms)) opened.push_back(*line);
  // The whole list is compared, so a link of any other kind handed to the opener would fail the
  // test.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/page", "mailto:someone@example.invalid"}));
}

TEST_F(WebViewFacts, HostilePageScriptsNeitherSeeTheTokenNorStrandTheWindow) {
  auto fixture = start({"hostile"});
  const Json first = report(*fixture);
  EXPECT_EQ(first["round"], 1);
  EXPECT_EQ(first["tokenSeen"], false);
  EXPECT_EQ(first["echo"], (Json{{"ok", 1}}));
  EXPECT_EQ(first["nulName"], (Json{{"err", "Command nope\\u0000x not found"}}));
  // about:blank and then a blob: document in the top frame: our page comes back each time.
  for (int round : {2, 3}) {
    const Json next = report(*fixture);
    EXPECT_EQ(next["round"], round);
    EXPECT_EQ(next["href"], "zun-app://app/index.html?suite=hostile");
  }
}

TEST_F(WebViewFacts, AReloadedPageGetsAFreshBridge) {
  auto fixture = start({"reload"});
  const Json r = report(*fixture);
  EXPECT_EQ(r["loads"], 2);
  EXPECT_EQ(r["echo"], (Json{{"ok", "again"}}));
}

// Quitting lets the program end in order: the task a worker is running
// finishes and the program returns from its loop, where ending the process
// at once would pull what the worker uses from under it.
TEST_F(WebViewFacts, QuittingWaitsForTheWorkersAndReturnsFromTheLoop) {
  auto fixture = start({"quit-while-busy"});
  // Any exit status will do here; the output below tells whether the program ended in order.
  ASSERT_TRUE(fixture->wait_for_exit(60s).has_value()) << fixture->stderr_text();
  // Collects what was still in the pipe when the process ended.
  fixture->read_stdout(1s);
  const std::string& out = fixture->stdout_text();
  const auto finished = out.find("TASK FINISHED\n");
  const auto returned = out.find("RETURNED 0\n");
  // Both searches are checked for a hit first: npos is the largest value, so a missing RETURNED
  // line would satisfy the comparison below.
  EXPECT_NE(finished, std::string::npos) << out;
  EXPECT_NE(returned, std::string::npos) << out;
  EXPECT_LT(finished, returned) << out;
}

TEST_F(WebViewFacts, AStartLinkWaitsForThePageAndLaterLinksArriveAtOnce) {
  auto fixture = start({"deeplink", "zun://pair?ticket=T"});
  Json first = report(*fixture);
  // The page may report that it is listening before it reports the link, so one such report is
  // skipped.
  if (first.contains("listening")) first = report(*fixture);
  EXPECT_EQ(first["link"], "zun://pair?ticket=T");
  // A second launch with the same home passes its link to the running instance and exits with 0,
  // and the link then shows up in the first one's report.
  const auto second = run_process({.argv = {build_path("tests/zun-shell-fixture"), "deeplink",
                                            "zun://connect?ticket=U&server=s"},
                                   .extra_env = home_.env()},
                                  20s);
  EXPECT_EQ(second.status, 0);
  Json next = report(*fixture);
  if (next.contains("listening")) next = report(*fixture);
  EXPECT_EQ(next["link"], "zun://connect?ticket=U&server=s");
}

TEST_F(WebViewFacts, LinksHeldForAPageThatNeverListensAreCapped) {
  auto fixture = start({"startup"});
  std::size_t offset = 0;
  // Waits until the first instance is up, so that the launches below hand their links over to it.
  ASSERT_TRUE(next_line(*fixture, "REPORT ", offset, 30s));
  for (int i = 0; i < 6; ++i) {
    const auto second = run_process({.argv = {build_path("tests/zun-shell-fixture"), "startup",
                                              "zun://pair?ticket=" + std::to_string(i) + std::string(1000, 'x')},
                                     .extra_env = home_.env()},
                                    20s);
    EXPECT_EQ(second.status, 0) << second.err;
  }
  const std::string line = "dropped an older zun://deep-link held for the page; the 4 newest are kept";
  EXPECT_TRUE(eventually([&] {
    fixture->read_stderr(100ms);
    const std::string& err = fixture->stderr_text();
    std::size_t count = 0;
    for (auto at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++count;
    // Six links with room for four: the fifth and the sixth each push out an older one, which
    // makes two lines.
    return count == 2;
  }, 10s)) << fixture->stderr_text();
}

// A first instance killed as a launch hands over, one that hangs, and a name
// held by a process that is not ours: the launch still comes up.
TEST_F(WebViewFacts, ALaunchComesUpWhateverHoldsTheSingleInstanceName) {
  const std::string name = "com.brivalo.desktop.fixture.SingleInstance";
  const std::string line = "is held by a process that did not take this launch";
  // The second field says whether the launch ends up owning the name: it does once the holder has
  // died, and does not while a holder stays without answering.
  const struct {
    const char* mode;
    bool takes_the_name;
  } cases[] = {{"die", true}, {"silent", false}, {"hang", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ChildProcess holder({.argv = {build_path("tests/zun-bus-name-holder"), name, c.mode}});
    // The name must be taken before the fixture starts, or the launch would meet no holder at all.
    ASSERT_NE(holder.read_stdout(10s, "HOLDING").find("HOLDING"), std::string::npos) << holder.stderr_text();
    // Each round starts a new fixture with output of its own, so reading begins at its first line
    // again.
    offset_ = 0;
    auto fixture = start({"startup"});
    EXPECT_EQ(report(*fixture)["started"], true);
    fixture->read_stderr(200ms);
    // The message is expected exactly when the holder keeps the name, and must be absent for
    // "die".
    EXPECT_EQ(fixture->stderr_text().find(line) != std::string::npos, !c.takes_the_name) << fixture->stderr_text();
    if (c.takes_the_name) {
      // It serves the name now: a further launch hands over to it.
      const auto next = run_process({.argv = {build_path("tests/zun-shell-fixture"), "startup"},
                                     .extra_env = home_.env()},
                                    20s);
      EXPECT_EQ(next.status, 0) << next.err;
      // A launch that hands over opens no page of its own, so it prints no report.
      EXPECT_EQ(next.out.find("REPORT"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zun::test
