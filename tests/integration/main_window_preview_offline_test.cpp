// An agent's preview document that names things on the network, drawn by the
// real program: the drawing makes no request to a listener on this computer
// whatever the document links (a picture, a style sheet, a font, a frame, a
// refresh), the picture comes back without what those would have added, and
// only the main window may ask for a preview at all.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/paired_window.hpp"

namespace zun::test {
namespace {

using Json = nlohmann::json;

// An HTTP listener on the loopback that counts the connections made to it and
// answers each with a style sheet that would make any page 5,000 px tall.
class CountingListener {
 public:
  CountingListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(socket_, 64) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no listener");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CountingListener() {
    running_ = false;
    thread_.join();
    ::close(socket_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (running_) {
      pollfd waiting{socket_, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      connections_ += 1;
      char request[4096];
      pollfd reading{client, POLLIN, 0};
      if (::poll(&reading, 1, 2000) > 0) (void)!::read(client, request, sizeof request);
      const std::string body = "html, body { height: 5000px; background: red; }";
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      (void)!::write(client, answer.data(), answer.size());
      ::close(client);
    }
  }

  int socket_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// Asks for a preview of `html` from a window's page; the answer {ok: {width, height}} or {err}.
Json ask_for_preview(Driver& driver, const std::string& window, const std::string& html) {
  driver.read("(() => { window.__zunPreview = null; window.__ZUN_IPC__.invoke('plugin:preview|render', {html: " +
                  js_text(html) + ", width: 400}).then((r) => { window.__zunPreview = {ok: {width: r.width, height: "
                  "r.height}}; }, (e) => { window.__zunPreview = {err: e instanceof Error ? e.message : String(e)}; });"
                  " return true; })()",
              window);
  Json answer;
  eventually([&] {
    answer = driver.read("window.__zunPreview", window);
    return answer.is_object();
  }, 60s);
  return answer;
}

TEST_F(PairedWindow, APreviewDrawsWhatTheDocumentHoldsAndReachesNothingItLinks) {
  CountingListener listener;
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  const std::string at = "http://127.0.0.1:" + std::to_string(listener.port());
  const std::string inline_picture = "data:image/gif;base64,R0lGODlhAQABAIAAAAAA/wAAACwAAAAAAQABAAACAkQBADs=";
  // Every way a document names something to load, the inline picture among them.
  const std::string html =
      "<!doctype html><html><head><link rel=stylesheet href='" + at + "/style.css'>"
      "<link rel=preload as=image href='" + at + "/preload'><link rel=prefetch href='" + at + "/prefetch'>"
      "<link rel=preconnect href='" + at + "'><link rel=icon href='" + at + "/icon'>"
      "<meta http-equiv=refresh content='0;url=" + at + "/refresh'>"
      "<style>@import url('" + at + "/import.css'); @font-face { font-family: x; src: url('" + at + "/font'); }"
      " body { font-family: x; background: url('" + at + "/background'); }</style></head>"
      "<body background='" + at + "/body'><h1>Схема</h1><img src='" + at + "/picture.png'>"
      "<img srcset='" + at + "/srcset 2x'><picture><source srcset='" + at + "/source'><img src='" + inline_picture + "'></picture>"
      "<svg width=10 height=10><image href='" + at + "/svg-image' width=10 height=10 /></svg>"
      "<iframe src='" + at + "/frame'></iframe><object data='" + at + "/object'></object><embed src='" + at + "/embed'>"
      "<input type=image src='" + at + "/input'><table background='" + at + "/table'><tr><td>x</td></tr></table>"
      "<img src='" + inline_picture + "' width=40 height=40></body></html>";

  const Json drawn = ask_for_preview(*driver_, "main", html);
  ASSERT_TRUE(drawn.contains("ok")) << drawn.dump() << "\n" << app_->stderr_text();
  // What the style sheet would have made 5,000 px tall is drawn as the document itself is.
  EXPECT_LT(drawn["ok"]["height"].get<int>(), 1000) << drawn.dump();
  // Time for anything the engine would still fetch after the picture.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(listener.connections(), 0);
  // A second preview, in the fresh process each one starts in, no more.
  ASSERT_TRUE(ask_for_preview(*driver_, "main", html).contains("ok"));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(listener.connections(), 0);

  // Only the main window may ask: the quick launcher's page is refused by name.
  const Json from_launcher = ask_for_preview(*driver_, "quick-launcher", "<p>x</p>");
  EXPECT_EQ(from_launcher, (Json{{"err", "Command plugin:preview|render not allowed by ACL"}})) << from_launcher.dump();

  // The listener does count what reaches it.
  const int before = listener.connections();
  tool_output({"/usr/bin/curl", "-s", "-o", "/dev/null", at + "/check"}, 10s);
  EXPECT_EQ(listener.connections(), before + 1);
}

}  // namespace
}  // namespace zun::test
