#pragma once
// The agents' links, held in the core: WebSockets on a thread of their own,
// opened, written and closed by the page, whose events go back to it as JSON
// texts. The protocol, its keys and its frames stay in the page; here a frame
// over the maximum is refused by its header, a large frame waits for the page
// to fetch its bytes, and what the page wrote is counted until it has left.
#include <glib.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zun::agent_link {

// One event for the page, as the JSON text of an object with `link` and `kind`:
//   "open"; "message" {text, taken, buffered}; "fetch" {frame, length, taken,
//   buffered} (a frame whose bytes the page fetches); "progress" {taken,
//   buffered}; "error" {message}; "close" {code, reason}.
// `taken`: every frame the page wrote through this number has reached the
// link; `buffered`: bytes of those the link has not yet sent.
using EventSink = std::function<void(std::string payload_json)>;

class LinkHub {
 public:
  LinkHub();
  ~LinkHub();
  LinkHub(const LinkHub&) = delete;
  LinkHub& operator=(const LinkHub&) = delete;

  // Where events go; set before the first link opens. Called on the links' thread.
  void attach(EventSink sink);

  // Every call below is safe from any thread and returns at once. Link
  // numbers are the page's own; an unknown number is ignored.
  void open(std::uint64_t link, std::string url);
  // Frame `seq` of the link (numbered from 1), its text to send.
  void send(std::uint64_t link, std::uint64_t seq, std::string text);
  void close(std::uint64_t link, std::optional<std::uint16_t> code, std::string reason);
  // The page that used the links is gone: each closes without a word.
  void close_all();

  // The bytes of a fetched frame, no longer kept here (null when none).
  GBytes* take_frame(std::uint64_t frame);
  void release_frame(std::uint64_t frame);

  // Bytes kept for the page to fetch, in all.
  std::size_t fetched_bytes() const;

  struct Link;
  struct State;

 private:
  struct Fetched {
    std::uint64_t link;
    GBytes* bytes;
  };

  void run_here(std::function<void()> work);
  // A frame's bytes kept for the page under a new number. While its link
  // already keeps as much as it may, the links' thread waits for the page to
  // fetch, so that the agent is held back by its socket; 0 when the page has
  // fetched nothing for that long.
  std::uint64_t keep_for_fetch(std::uint64_t link, GBytes* bytes);
  void forget_fetched(std::uint64_t link);
  void emit(std::string payload_json);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex sink_mutex_;
  EventSink sink_;
  mutable std::mutex fetched_mutex_;
  std::condition_variable fetched_changed_;
  std::map<std::uint64_t, Fetched> fetched_;
  std::uint64_t next_frame_ = 1;
  // On the links' thread only.
  std::unique_ptr<State> state_;
};

}  // namespace zun::agent_link
