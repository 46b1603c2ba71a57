/*
 * Keeps websocket links on a thread of its own, with its own GLib context. Opening, sending and
 * closing are posted to that thread, where the links are handled without a lock. Outgoing text
 * waits in a link's queue and goes to the socket one frame at a time, the next when the socket
 * shows room. A small incoming frame travels inside an event; a large one is kept under a mutex
 * until another thread takes it. The event sink has a mutex of its own.
 */
#include "agent_link/link_hub.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <sys/socket.h>

#include <utility>
#include <vector>

#include "agent_link/limits.hpp"
#include "agent_link/outgoing.hpp"
#include "common/json.hpp"
#include "shell/gobject_ptr.hpp"

namespace zun::agent_link {
namespace {

// These reasons reach the page beside a close code; two of them share 1008, so the text tells them
// apart.
constexpr const char* kFrameTooLarge = "frame_too_large";
constexpr const char* kOutgoingOverBound = "outgoing_over_bound";
constexpr const char* kFramesNotFetched = "frames_not_fetched";
constexpr const char* kLinkStalled = "link_stalled";
constexpr std::uint16_t kCloseTooBig = 1009;
constexpr std::uint16_t kClosePolicy = 1008;
// Only told to the page, never sent: the protocol reserves 1006 for a connection that ended
// without a close frame.
constexpr std::uint16_t kCloseAbnormal = 1006;
constexpr std::uint16_t kCloseNormal = 1000;

// The session asks for the upgrade on http:// and https://.
std::string upgrade_address(const std::string& url) {
  // An address of any other scheme goes on unchanged.
  if (url.starts_with("ws://")) return "http://" + url.substr(5);
  if (url.starts_with("wss://")) return "https://" + url.substr(6);
  return url;
}

// The bytes one text frame of `length` takes on the wire from a client (masked).
std::size_t wire_bytes(std::size_t length) {
  // The length field grows with the text, and the mask adds 4 bytes: 200 characters take 4 + 4 +
  // 200 = 208.
  const std::size_t header = length < 126 ? 2 : length < 65536 ? 4 : 10;
  return header + 4 + length;
}

}  // namespace

// GLib's callbacks hold a bare pointer to this, so it must stay at one address (the map owns it
// through a unique_ptr), and its sources and handlers must be gone before it is freed.
struct LinkHub::Link {
  State* state;
  std::uint64_t id;
  GObjectPtr<GCancellable> cancel{g_cancellable_new()};
  // Null until the connection is made; frames sent before then wait in `out`.
  GObjectPtr<SoupWebsocketConnection> ws;
  std::vector<gulong> handlers;
  OutgoingFrames out{kMaxOutgoingBytesPerLink};
  // Wire bytes of the frame last handed to the socket, until it shows it can take more.
  std::size_t in_socket = 0;
  // While set, the last frame is still taken to be in the socket and pump() hands over no other.
  // Each source field owns a reference, and is null when nothing is pending.
  GSource* writable = nullptr;
  GSource* report = nullptr;
  // Watches waiting bytes that do not move.
  GSource* stall = nullptr;
  // Which of the two delays the pending report was given.
  bool report_soon = false;
  // The told_ values are what the page last heard, in whichever event carried it.
  std::uint64_t told_taken = 0;
  std::size_t told_buffered = 0;
  // Only grows; its distance from told_taken_bytes decides how soon to report.
  std::size_t taken_bytes = 0;
  std::size_t told_taken_bytes = 0;
  // A close this side decided on, told to the page with its own code and reason.
  std::optional<std::pair<std::uint16_t, std::string>> own_close;

  std::size_t buffered() const { return out.ready_bytes() + in_socket; }
};

// Used on the links' thread alone, which is why nothing here takes a lock.
struct LinkHub::State {
  LinkHub* hub;
  GObjectPtr<SoupSession> session;
  std::map<std::uint64_t, std::unique_ptr<Link>> links;

  Link* find(std::uint64_t id) {
    const auto found = links.find(id);
    return found == links.end() ? nullptr : found->second.get();
  }

  std::size_t outgoing_in_sum() const {
    std::size_t sum = 0;
    for (const auto& [id, link] : links) sum += link->out.held_bytes() + link->in_socket;
    return sum;
  }

  void tell(const Link& link, Json event) { tell(link.id, std::move(event)); }

  void tell(std::uint64_t id, Json event) {
    event["link"] = id;
    hub->emit(dump_json(event));
  }

  // A source on the links' thread: GLib's own timeouts would run on the program's main loop.
  static GSource* attach_here(GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_callback(source, callback, data, nullptr);
    // The context takes its own reference. The one from creation stays with the caller, to be
    // given back by stop() or by the callback itself.
    g_source_attach(source, g_main_context_get_thread_default());
    return source;
  }

  // Clears the caller's field as well, so stopping twice does no harm.
  static void stop(GSource*& source) {
    if (source == nullptr) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
  }

  // An event that tells the page how far `link` has got, remembered as told.
  static Json progress(Link& link, const char* kind) {
    link.told_taken = link.out.taken();
    link.told_buffered = link.buffered();
    link.told_taken_bytes = link.taken_bytes;
    return Json{{"kind", kind}, {"taken", link.told_taken}, {"buffered", link.told_buffered}};
  }

  void open(std::uint64_t id, const std::string& url) {
    // A second open of a live id changes nothing.
    if (links.contains(id)) return;
    auto owned = std::make_unique<Link>(Link{.state = this, .id = id});
    Link& link = *owned;
    // In the map before anything can fail, because finish() drops a link by its id.
    links.emplace(id, std::move(owned));
    GObjectPtr<SoupMessage> message(soup_message_new("GET", upgrade_address(url).c_str()));
    if (!message) {
      tell(link, Json{{"kind", "error"}, {"message", "invalid address"}});
      return finish(link, kCloseAbnormal, "");
    }
    g_signal_connect(message.get(), "network-event", G_CALLBACK(on_network_event), nullptr);
    // Carries the id, not the link: the link may be dropped while the connection is being made,
    // and the callback still comes after a cancel.
    auto* asked = new Asked{this, id};  // NOLINT: freed by on_connected
    soup_session_websocket_connect_async(session.get(), message.get(), nullptr, nullptr, G_PRIORITY_DEFAULT,
                                         link.cancel.get(), on_connected, asked);
  }

  struct Asked {
    State* state;
    std::uint64_t id;
  };

  // A small send buffer, so that what waits stays here where it is counted.
  static void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection, gpointer) {
    if (event != G_SOCKET_CLIENT_CONNECTED || !G_IS_SOCKET_CONNECTION(connection)) return;
    GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection));
    g_socket_set_option(socket, SOL_SOCKET, SO_SNDBUF, kSendBufferBytes, nullptr);
  }

  static void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
    // Owned from here, so every return below frees it.
    const std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
    GError* error = nullptr;
    GObjectPtr<SoupWebsocketConnection> ws(
        soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error));
    const GErrorPtr failure(error);
    Link* link = asked->state->find(asked->id);
    if (link == nullptr) {
      // The link was dropped meanwhile, so the new connection is closed and no event is told.
      if (ws) soup_websocket_connection_close(ws.get(), kCloseNormal, nullptr);
      return;
    }
    State& state = *asked->state;
    if (!ws) {
      state.tell(*link, Json{{"kind", "error"}, {"message", failure ? failure->message : "no connection"}});
      return state.finish(*link, kCloseAbnormal, "");
    }
    link->ws = std::move(ws);
    // libsoup's own default limit is far below the frames an agent may send.
    soup_websocket_connection_set_max_incoming_payload_size(link->ws.get(), kMaxIncomingFrameBytes);
    soup_websocket_connection_set_keepalive_interval(link->ws.get(), 0);
    // The handler ids are kept so that drop() can disconnect them before the link is freed.
    link->handlers.push_back(g_signal_connect(link->ws.get(), "message", G_CALLBACK(on_message), link));
    link->handlers.push_back(g_signal_connect(link->ws.get(), "error", G_CALLBACK(on_error), link));
    link->handlers.push_back(g_signal_connect(link->ws.get(), "closed", G_CALLBACK(on_closed), link));
    state.tell(*link, Json{{"kind", "open"}});
    // Starts on what was sent while the link was still connecting.
    state.pump(*link);
  }

  static void on_message(SoupWebsocketConnection*, gint, GBytes* message, gpointer data) {
    auto& link = *static_cast<Link*>(data);
    State& state = *link.state;
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    if (size < kFetchedFrameBytes) {
      // The event carries the progress too, so a pending report with nothing newer to say stays
      // silent.
      Json event = state.progress(link, "message");
      event["text"] = std::string(bytes == nullptr ? "" : bytes, size);
      return state.tell(link, std::move(event));
    }
    // May wait for room, and holds up the links' thread meanwhile. Room can still be made because
    // take_frame() and release_frame() work on the caller's thread and are not posted here.
    const std::uint64_t frame = state.hub->keep_for_fetch(link.id, message);
    if (frame == 0) return state.give_up(link, kClosePolicy, kFramesNotFetched);
    Json event = state.progress(link, "fetch");
    event["frame"] = frame;
    event["length"] = size;
    state.tell(link, std::move(event));
  }

  // A close this side decides is told by its code alone: on an error the page
  // would give the link up at once and never hear why it ended.
  static void on_error(SoupWebsocketConnection*, GError* error, gpointer data) {
    auto& link = *static_cast<Link*>(data);
    if (g_error_matches(error, SOUP_WEBSOCKET_ERROR, SOUP_WEBSOCKET_CLOSE_TOO_BIG)) {
      // Told later, when the connection's "closed" signal reaches on_closed().
      link.own_close = {kCloseTooBig, kFrameTooLarge};
      return;
    }
    link.state->tell(link, Json{{"kind", "error"}, {"message", error->message}});
  }

  static void on_closed(SoupWebsocketConnection* ws, gpointer data) {
    auto& link = *static_cast<Link*>(data);
    if (link.own_close) return link.state->finish(link, link.own_close->first, link.own_close->second);
    // The code is 0 when no close frame came, which the page hears as 1006.
    const gushort code = soup_websocket_connection_get_close_code(ws);
    const char* reason = soup_websocket_connection_get_close_data(ws);
    link.state->finish(link, code == 0 ? kCloseAbnormal : code, reason == nullptr ? "" : reason);
  }

  // Forgets the link, then tells the page it closed.
  void finish(Link& link, std::uint16_t code, std::string reason) {
    // The id and the reason are copies, since drop() frees the link they may come from. Dropping
    // first also means that an open() answering the close event is not ignored as a repeat.
    const std::uint64_t id = link.id;
    drop(id);
    tell(id, Json{{"kind", "close"}, {"code", code}, {"reason", std::move(reason)}});
  }

  // Ends a link without telling the page. References to it are dangling afterwards, so a caller
  // must not touch it again.
  void drop(std::uint64_t id) {
    const auto found = links.find(id);
    if (found == links.end()) return;
    Link& link = *found->second;
    g_cancellable_cancel(link.cancel.get());
    stop(link.report);
    stop(link.writable);
    stop(link.stall);
    if (link.ws) {
      // Disconnected before the close below, so that no signal runs on_closed() for a link being
      // freed.
      for (const gulong handler : link.handlers) g_signal_handler_disconnect(link.ws.get(), handler);
      if (soup_websocket_connection_get_state(link.ws.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(link.ws.get(), kCloseNormal, nullptr);
      }
    }
    hub->forget_fetched(id);
    links.erase(found);
  }

  // This side ends the link: the page hears `code` and `reason` once it has closed.
  void give_up(Link& link, std::uint16_t code, const char* reason) {
    // The first reason stands. With an open connection the end comes later through on_closed();
    // otherwise finish() runs now and frees the link.
    if (link.own_close) return;
    link.own_close = {code, reason};
    if (link.ws && soup_websocket_connection_get_state(link.ws.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(link.ws.get(), code, reason);
      return;
    }
    finish(link, code, reason);
  }

  void send(std::uint64_t id, std::uint64_t seq, std::string text) {
    Link* link = find(id);
    if (link == nullptr || link->own_close) return;
    const std::size_t size = text.size();
    // The link whose frame would pass the shared bound is the one given up, whichever links hold
    // the bytes: with 100 MiB waiting, a 30 MiB frame makes 130, over 128.
    if (outgoing_in_sum() + size > kMaxOutgoingBytesInSum) return give_up(*link, kClosePolicy, kOutgoingOverBound);
    const std::uint64_t before = link->out.taken();
    const std::size_t ready_before = link->out.ready_bytes();
    switch (link->out.take(seq, std::move(text))) {
      case OutgoingFrames::Taken::kOverBound:
        return give_up(*link, kClosePolicy, kOutgoingOverBound);
      case OutgoingFrames::Taken::kRepeated:
        return;
      case OutgoingFrames::Taken::kQueued:
        break;
    }
    // Counted before pump() draws on the same queue, and only if taken() has moved.
    if (link->out.taken() != before) link->taken_bytes += link->out.ready_bytes() - ready_before;
    pump(*link);
    schedule_report(*link);
  }

  // Hands the socket the next frame once it has shown it took the last one.
  void pump(Link& link) {
    // Safe to call at any time: it does nothing before the connection is made, while a frame is
    // still in the socket, or once this side is closing.
    if (!link.ws || link.writable != nullptr || link.own_close) return;
    if (soup_websocket_connection_get_state(link.ws.get()) != SOUP_WEBSOCKET_STATE_OPEN) return;
    const auto text = link.out.next();
    if (!text) return;
    soup_websocket_connection_send_text(link.ws.get(), text->c_str());
    // The whole frame counts as waiting until the socket shows room: 300 characters stand as 308
    // bytes.
    link.in_socket = wire_bytes(text->size());
    // Bytes that start to wait now must move within the bound.
    stop(link.stall);
    link.stall = attach_here(g_timeout_source_new(static_cast<guint>(kStalledAfter.count())), on_stalled, &link);
    // Below the socket's own writing, so this runs once it has written what it could.
    GOutputStream* output = g_io_stream_get_output_stream(soup_websocket_connection_get_io_stream(link.ws.get()));
    GSource* writable = g_pollable_output_stream_create_source(G_POLLABLE_OUTPUT_STREAM(output), nullptr);
    g_source_set_priority(writable, G_PRIORITY_LOW);
    link.writable = attach_here(writable, G_SOURCE_FUNC(on_writable), &link);
  }

  static gboolean on_writable(GObject*, gpointer data) {
    auto& link = *static_cast<Link*>(data);
    // Returning G_SOURCE_REMOVE destroys the source, so only our reference is given back here. The
    // field must be null before pump(), which would otherwise take the socket as still busy.
    g_source_unref(link.writable);
    link.writable = nullptr;
    link.in_socket = 0;
    stop(link.stall);
    link.state->pump(link);
    link.state->schedule_report(link);
    return G_SOURCE_REMOVE;
  }

  // No close handshake: its frame would wait behind the bytes that do not move.
  static gboolean on_stalled(gpointer data) {
    auto& link = *static_cast<Link*>(data);
    // Cleared first, or drop() inside finish() would release the source a second time. The link is
    // gone after finish().
    g_source_unref(link.stall);
    link.stall = nullptr;
    link.state->finish(link, kCloseStalled, kLinkStalled);
    return G_SOURCE_REMOVE;
  }

  void schedule_report(Link& link) {
    // What was told counts as well as what waits: if the page last heard 5,000 bytes waiting and
    // they have since gone, it hears of the 0 within 50 ms.
    const bool soon = link.buffered() > 0 || link.told_buffered > 0 ||
                      link.taken_bytes - link.told_taken_bytes >= kProgressSoonBytes;
    if (link.report != nullptr) {
      // A pending soon report is left alone, since restarting it at every frame could put it off
      // for ever. A leisurely one gives way to a soon one.
      if (link.report_soon || !soon) return;
      stop(link.report);
    }
    link.report_soon = soon;
    link.report = attach_here(g_timeout_source_new(static_cast<guint>((soon ? kProgressSoon : kProgressLeisurely).count())),
                              on_report, &link);
  }

  static gboolean on_report(gpointer data) {
    auto& link = *static_cast<Link*>(data);
    g_source_unref(link.report);
    link.report = nullptr;
    State& state = *link.state;
    // Nothing has moved since the last event, so the reports pause here; the next send() or
    // on_writable() schedules one again.
    if (link.out.taken() == link.told_taken && link.buffered() == link.told_buffered) return G_SOURCE_REMOVE;
    state.tell(link, state.progress(link, "progress"));
    if (link.buffered() > 0) state.schedule_report(link);
    return G_SOURCE_REMOVE;
  }

  // An open connection goes through the close handshake and is reported by on_closed(). One still
  // connecting or already closing ends at once as 1006.
  void close(std::uint64_t id, std::optional<std::uint16_t> code, const std::string& reason) {
    Link* link = find(id);
    if (link == nullptr) return;
    if (!link->ws || soup_websocket_connection_get_state(link->ws.get()) != SOUP_WEBSOCKET_STATE_OPEN) {
      return finish(*link, kCloseAbnormal, "");
    }
    soup_websocket_connection_close(link->ws.get(), code.value_or(kCloseNormal), reason.c_str());
  }

  // Starts from the first link each time, because drop() erases it; no close events are told.
  void close_all() {
    while (!links.empty()) drop(links.begin()->first);
  }
};

LinkHub::LinkHub() {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // Made before the thread starts, which uses it straight away.
  state_ = std::make_unique<State>();
  state_->hub = this;
  thread_ = std::thread([this] {
    // GIO delivers asynchronous results to the context that was the thread's default when they
    // were asked for, and attach_here() looks it up the same way.
    g_main_context_push_thread_default(context_);
    // The session belongs to the thread whose context was the default when it was made.
    state_->session.reset(soup_session_new_with_options("timeout", 0u, "idle-timeout", 0u, nullptr));
    g_main_loop_run(loop_);
    // Still on the links' thread, which the connections and the session belong to.
    state_->close_all();
    state_->session.reset();
    // What the closes and cancellations still hold is let go.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  });
}

LinkHub::~LinkHub() {
  // Quits from inside the loop: a direct call that came before g_main_loop_run() would be lost,
  // and the join would never end.
  run_here([this] { g_main_loop_quit(loop_); });
  // Joined before the rest is freed, because the thread's last closes still use the kept frames
  // and the context.
  thread_.join();
  const std::lock_guard lock(fetched_mutex_);
  for (auto& [frame, kept] : fetched_) g_bytes_unref(kept.bytes);
  fetched_.clear();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void LinkHub::attach(EventSink sink) {
  const std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

void LinkHub::emit(std::string payload_json) {
  // The sink runs under this lock, so once attach() has replaced it, no other thread is still
  // inside the old one. Without a sink the event is dropped.
  const std::lock_guard lock(sink_mutex_);
  if (sink_) sink_(std::move(payload_json));
}

// Called on the links' thread, the work runs at once; from another thread it is queued and this
// returns without waiting. Equal priority keeps an open, its sends and its close in order.
void LinkHub::run_here(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        // Runs once; the notify function below then frees the work.
        return G_SOURCE_REMOVE;
      },
      owned.release(), [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
}

void LinkHub::open(std::uint64_t link, std::string url) {
  run_here([this, link, url = std::move(url)] { state_->open(link, url); });
}

void LinkHub::send(std::uint64_t link, std::uint64_t seq, std::string text) {
  // Mutable so that the text, which may be many megabytes, is moved on and not copied.
  run_here([this, link, seq, text = std::move(text)]() mutable { state_->send(link, seq, std::move(text)); });
}

void LinkHub::close(std::uint64_t link, std::optional<std::uint16_t> code, std::string reason) {
  run_here([this, link, code, reason = std::move(reason)] { state_->close(link, code, reason); });
}

void LinkHub::close_all() {
  run_here([this] { state_->close_all(); });
}

// Returns the number to fetch the frame by, or 0 if no room came in time.
std::uint64_t LinkHub::keep_for_fetch(std::uint64_t link, GBytes* bytes) {
  std::unique_lock lock(fetched_mutex_);
  const auto fits = [&] {
    std::size_t kept = 0;
    for (const auto& [frame, fetched] : fetched_) {
      if (fetched.link == link) kept += g_bytes_get_size(fetched.bytes);
    }
    // Per link: with two 20 MiB frames kept, one of 30 MiB would make 70, over 64, and waits until
    // one is taken.
    return kept + g_bytes_get_size(bytes) <= kMaxFetchedBytesPerLink;
  };
  // The lock is let go while waiting, so that the page's thread can take frames; each removal
  // wakes this to count again.
  if (!fetched_changed_.wait_for(lock, kFetchPatience, fits)) return 0;
  const std::uint64_t frame = next_frame_++;
  // Our own reference, as the signal only lends the message; the bytes are not copied.
  fetched_.emplace(frame, Fetched{link, g_bytes_ref(bytes)});
  return frame;
}

void LinkHub::forget_fetched(std::uint64_t link) {
  {
    const std::lock_guard lock(fetched_mutex_);
    // The test also gives back the reference, which works because erase_if asks once per entry.
    std::erase_if(fetched_, [link](auto& entry) {
      if (entry.second.link != link) return false;
      g_bytes_unref(entry.second.bytes);
      return true;
    });
  }
  // Woken after the lock is released, so that a waiter does not run straight into it.
  fetched_changed_.notify_all();
}

// The map's reference passes to the caller, who must release it. A number that is unknown or
// already taken gives null.
GBytes* LinkHub::take_frame(std::uint64_t frame) {
  GBytes* bytes = nullptr;
  {
    const std::lock_guard lock(fetched_mutex_);
    const auto found = fetched_.find(frame);
    if (found == fetched_.end()) return nullptr;
    bytes = found->second.bytes;
    fetched_.erase(found);
  }
  fetched_changed_.notify_all();
  return bytes;
}

void LinkHub::release_frame(std::uint64_t frame) {
  // For a frame the page will not fetch: its room is freed, and an unknown number does nothing.
  if (GBytes* bytes = take_frame(frame)) g_bytes_unref(bytes);
}

// Summed over every link, unlike the bound in keep_for_fetch().
std::size_t LinkHub::fetched_bytes() const {
  const std::lock_guard lock(fetched_mutex_);
  std::size_t sum = 0;
  for (const auto& [frame, fetched] : fetched_) sum += g_bytes_get_size(fetched.bytes);
  return sum;
}

}  // namespace zun::agent_link
