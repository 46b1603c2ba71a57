// The agents' links held in the core, against a WebSocket host on loopback:
// frames leave in the page's order whichever way they came, a large frame
// waits to be fetched, a frame over the maximum costs the link with 1009
// before it is held, and what a host does not read is counted as unsent
// until the link is given up.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent_link/commands.hpp"
#include "agent_link/limits.hpp"
#include "agent_link/link_hub.hpp"
#include "agent_link/outgoing.hpp"
#include "common/json.hpp"

namespace zun::agent_link {
namespace {

using namespace std::chrono_literals;

// The hub's events as they come, waited for by what they say.
class Events {
 public:
  // The returned function keeps a pointer to this object, so an Events must outlive the hub it is
  // attached to. The tests declare it before the hub, which is therefore destroyed first.
  EventSink sink() {
    return [this](std::string payload) {
      const std::lock_guard lock(mutex_);
      events_.push_back(parse_json(payload));
      changed_.notify_all();
    };
  }

  // Searches from the oldest event each time and removes nothing, so an event that has already
  // come is returned at once, and again on the next call. After the limit it records a failure
  // without stopping the test and returns a null Json.
  Json wait_for(const std::function<bool(const Json&)>& wanted, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(mutex_);
    Json found;
    const bool seen = changed_.wait_for(lock, limit, [&] {
      for (const Json& event : events_) {
        if (wanted(event)) {
          found = event;
          return true;
        }
      }
      return false;
    });
    if (!seen) ADD_FAILURE() << "no such event among " << events_.size();
    return found;
  }

  Json kind(const std::string& kind) {
    return wait_for([&](const Json& event) { return event["kind"] == kind; });
  }

  // Does not wait, so a count of zero means something only after a later event, such as the close,
  // has been waited for.
  std::size_t count(const std::string& kind) {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const Json& event) { return event["kind"] == kind; }));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> events_;
};

// A WebSocket host on a thread of its own: it keeps what it receives and
// sends what the test asks.
class Host {
 public:
  Host() {
    thread_ = std::thread([this] {
      // Has to come before the server is created: libsoup attaches its sources to the thread's
      // default context, and only this context is run by the loop below.
      g_main_context_push_thread_default(context_);
      server_ = soup_server_new(nullptr, nullptr);
      soup_server_add_websocket_handler(server_, "/", nullptr, nullptr, on_socket, this, nullptr);
      GError* error = nullptr;
      // Port 0 lets the kernel choose a free port, which is then read back from the server's own
      // address.
      soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
      GSList* uris = soup_server_get_uris(server_);
      {
        const std::lock_guard lock(mutex_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        started_.notify_all();
      }
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      g_main_loop_run(loop_);
      if (socket_ != nullptr) g_object_unref(socket_);
      g_object_unref(server_);
      g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock(mutex_);
    // The constructor returns only once the port is known. From then on port_ does not change, so
    // url() can read it without the lock.
    started_.wait(lock, [this] { return port_ != 0; });
  }

  ~Host() {
    // Quitting is queued like any other work, so it runs inside the loop after the sends queued
    // before it. The thread then releases the socket and server itself, and only after the join
    // are the loop and context freed.
    run([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }

  // Needs a connected client, since socket_ is null until on_socket has run; the tests wait for
  // the "open" event first. The text is captured by value because it is sent later, on the host's
  // thread.
  void send(std::string text) {
    run([this, text = std::move(text)] { soup_websocket_connection_send_text(socket_, text.c_str()); });
  }

  void close(std::uint16_t code) {
    run([this, code] { soup_websocket_connection_close(socket_, code, "bye"); });
  }

  // Returns a copy of everything received so far, which may be fewer than count after 30 seconds
  // or more than count, so callers check the size themselves.
  std::vector<std::string> received(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return received_.size() >= count; });
    return received_;
  }

 private:
  // Hands work to the host's thread, where the socket and server live. The function is moved to
  // the heap because it outlives this call; GLib owns it after release() and deletes it through
  // the last callback once it has run.
  void run(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        owned.release(), [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
  }

  static void on_socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* socket, gpointer self) {
    auto* host = static_cast<Host*>(self);
    // The extra reference keeps the connection alive after this handler returns; the host's thread
    // drops it when the loop ends.
    host->socket_ = static_cast<SoupWebsocketConnection*>(g_object_ref(socket));
    // Zero removes libsoup's limit on incoming messages, so this host does not end the link
    // because of a frame's size.
    soup_websocket_connection_set_max_incoming_payload_size(socket, 0);
    g_signal_connect(socket, "message", G_CALLBACK(on_message), host);
  }

  static void on_message(SoupWebsocketConnection*, gint, GBytes* message, gpointer self) {
    auto* host = static_cast<Host*>(self);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
    const std::lock_guard lock(host->mutex_);
    host->received_.emplace_back(data, size);
    host->changed_.notify_all();
  }

  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  SoupServer* server_ = nullptr;
  SoupWebsocketConnection* socket_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable changed_;
  guint port_ = 0;
  std::vector<std::string> received_;
};

// take_frame hands over a reference that is released here. Null, as for a frame already fetched,
// becomes an empty string.
std::string fetched_text(LinkHub& hub, std::uint64_t frame) {
  GBytes* bytes = hub.take_frame(frame);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

TEST(AgentLink, FramesLeaveInThePagesOrderAndComeBackAsEventsOrToFetch) {
  Host host;
  Events events;
  LinkHub hub;
  hub.attach(events.sink());
  hub.open(7, host.url());
  EXPECT_EQ(events.kind("open")["link"], 7);

  // The sealed envelope's bytes came before the text written ahead of it.
  hub.send(7, 2, envelope_text("bm9uY2U", std::vector<std::uint8_t>{1, 2, 3}));
  hub.send(7, 1, R"({"t":"hello"})");
  // Sequence number 1 has been used, so this text must be dropped. The progress event below
  // therefore says 2 taken after three sends.
  hub.send(7, 1, R"({"t":"again"})");
  const auto received = host.received(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], R"({"t":"hello"})");
  // The bytes 1, 2, 3 leave as the base64 text AQID, while the first argument of envelope_text is
  // put in "n" unchanged.
  EXPECT_EQ(received[1], R"({"t":"e","n":"bm9uY2U","c":"AQID"})");
  EXPECT_EQ(events.wait_for([](const Json& e) { return e["kind"] == "progress" && e["taken"] == 2 && e["buffered"] == 0; })["link"], 7);

  host.send(R"({"t":"welcome"})");
  EXPECT_EQ(events.kind("message")["text"], R"({"t":"welcome"})");

  // The filler alone is kFetchedFrameBytes long, so with the JSON around it the frame is past that
  // size and is announced by a "fetch" event instead of carried in a "message".
  const std::string picture = R"({"t":"image","data_b64":")" + std::string(kFetchedFrameBytes, 'A') + R"("})";
  host.send(picture);
  const Json fetch = events.kind("fetch");
  EXPECT_EQ(fetch["length"], picture.size());
  EXPECT_EQ(fetched_text(hub, fetch["frame"]), picture);
  EXPECT_EQ(fetched_text(hub, fetch["frame"]), "") << "a frame is fetched once";

  host.send(picture);
  // The first picture's event is still in the list, so kind("fetch") would return that one;
  // leaving out frame 1 waits for the second. That frame is left unfetched so that the close has
  // something to let go.
  events.wait_for([](const Json& e) { return e["kind"] == "fetch" && e["frame"] != 1; });
  host.close(4003);
  const Json closed = events.kind("close");
  EXPECT_EQ(closed["code"], 4003);
  EXPECT_EQ(closed["reason"], "bye");
  EXPECT_EQ(hub.fetched_bytes(), 0u) << "a closed link's frames are let go";
}

TEST(AgentLink, AFrameOverTheMaximumCostsTheLinkWithoutBeingKept) {
  Host host;
  Events events;
  LinkHub hub;
  hub.attach(events.sink());
  hub.open(1, host.url());
  events.kind("open");
  // One byte over the maximum, the smallest frame that must be refused.
  host.send(std::string(kMaxIncomingFrameBytes + 1, 'x'));
  const Json closed = events.kind("close");
  EXPECT_EQ(closed["code"], 1009);
  EXPECT_EQ(closed["reason"], "frame_too_large");
  // An error would have the page give the link up before it learns why.
  EXPECT_EQ(events.count("error"), 0u);
  EXPECT_EQ(hub.fetched_bytes(), 0u);
}

TEST(AgentLink, AnAddressThatDoesNotAnswerClosesAbnormally) {
  Events events;
  LinkHub hub;
  hub.attach(events.sink());
  // Nothing is expected to listen on port 1, so connecting fails. Code 1006 is never sent over a
  // WebSocket, so the hub has to supply it itself. Unlike the oversized frame, this failure
  // reports an error as well as a close.
  hub.open(3, "ws://127.0.0.1:1/");
  events.kind("error");
  EXPECT_EQ(events.kind("close")["code"], 1006);
}

// Accepts one upgrade on loopback, then never reads again.
class StalledReader {
 public:
  // Binds to port 0 and reads the chosen port back. Listening starts before the thread does, so a
  // client can connect even if accept has not been reached yet.
  StalledReader() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown wakes an accept that is still waiting, so the join can finish. The descriptors
  // are closed only after the join because serve() uses them.
  ~StalledReader() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    if (client_ >= 0) ::close(client_);
    ::close(listener_);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  // Answers the handshake and returns with client_ still open. With nobody reading, the connection
  // stays up while the sender's data backs up.
  void serve() {
    client_ = ::accept(listener_, nullptr, nullptr);
    if (client_ < 0) return;
    // A small receive buffer limits how much the kernel takes in on this side, so most of what is
    // sent stays with the hub.
    const int small = 64 * 1024;
    ::setsockopt(client_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::read(client_, buffer, sizeof buffer);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    // 19 is the length of "Sec-WebSocket-Key: ", so the key runs from there to the end of its
    // line.
    const auto at = request.find("Sec-WebSocket-Key: ") + 19;
    const std::string key = request.substr(at, request.find("\r\n", at) - at);
    GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
    // The WebSocket standard has the server append this fixed text to the key and return the SHA-1
    // in base64. A client refuses the upgrade if the answer does not match.
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    g_checksum_update(sha1, reinterpret_cast<const guchar*>(joined.data()), static_cast<gssize>(joined.size()));
    guint8 digest[20];
    gsize digest_length = sizeof digest;
    g_checksum_get_digest(sha1, digest, &digest_length);
    g_checksum_free(sha1);
    gchar* accept = g_base64_encode(digest, digest_length);
    const std::string answer = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                           "Sec-WebSocket-Accept: ") + accept + "\r\n\r\n";
    g_free(accept);
    (void)!::write(client_, answer.data(), answer.size());
  }

  int listener_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(AgentLink, WhatAHostDoesNotReadIsCountedAsUnsentAndALinkWhoseBytesDoNotMoveIsGivenUp) {
  StalledReader host;
  Events events;
  LinkHub hub;
  hub.attach(events.sink());
  hub.open(5, host.url());
  events.kind("open");
  const std::string chunk(1024 * 1024, 'c');
  // Sixteen frames of 1 MiB are far more than the small receive buffer can hold.
  for (std::uint64_t seq = 1; seq <= 16; ++seq) hub.send(5, seq, chunk);
  // The kernel's buffers on both sides take a little; the rest waits here, counted.
  const Json progress = events.wait_for([](const Json& e) {
    // All 16 frames must be accepted although at least 8 MiB is unsent, which leaves room for the
    // kernel to absorb up to half.
    return e["kind"] == "progress" && e["taken"] == 16 && e["buffered"].get<std::size_t>() >= 8u * 1024 * 1024;
  });
  // A client's frame header takes at most 14 bytes: 2 fixed, 8 of extended length and 4 of mask.
  // The count may include these but nothing beyond them.
  EXPECT_LE(progress["buffered"].get<std::size_t>(), 16u * (1024 * 1024 + 14));
  // The hub must give the link up within the 30 seconds that wait_for allows by default.
  const Json closed = events.kind("close");
  EXPECT_EQ(closed["code"], kCloseStalled);
  EXPECT_EQ(closed["reason"], "link_stalled");
  EXPECT_EQ(events.count("error"), 0u) << "the close alone says why";
}

TEST(OutgoingFrames, HoldsEarlyFramesUntilTheGapFillsAndRefusesPastItsBound) {
  OutgoingFrames frames(10);
  EXPECT_EQ(frames.take(2, "bb"), OutgoingFrames::Taken::kQueued);
  // Frame 2 is held but not counted, because taken() only advances over numbers that follow on
  // from 1. Once frame 1 arrives it jumps to 2.
  EXPECT_EQ(frames.taken(), 0u);
  EXPECT_FALSE(frames.next());
  EXPECT_EQ(frames.take(1, "a"), OutgoingFrames::Taken::kQueued);
  EXPECT_EQ(frames.taken(), 2u);
  EXPECT_EQ(frames.take(2, "x"), OutgoingFrames::Taken::kRepeated);
  // "a" and "bb" already hold 3 bytes, and 8 more would make 11, over the bound of 10. The refusal
  // leaves the waiting frames intact, and they still come out in order below.
  EXPECT_EQ(frames.take(3, "12345678"), OutgoingFrames::Taken::kOverBound);
  EXPECT_EQ(frames.next(), "a");
  EXPECT_EQ(frames.next(), "bb");
  EXPECT_EQ(frames.ready_bytes(), 0u);
}

}  // namespace
}  // namespace zun::agent_link
