#pragma once
// Decodes the page's messages off the main thread, one after another, and
// hands each result back where the calls are handled, in the order they came.
// A large message (a picture in base64) takes tens of milliseconds to parse;
// on the main thread that would hold up the person's keys and clicks.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "shell/bridge_message.hpp"
#include "shell/gobject_ptr.hpp"

namespace zun {

class BridgeDecoder {
 public:
  using Decoded = std::variant<IpcCall, std::string>;
  using Handler = std::function<void(Decoded)>;
  // Runs work on the thread the calls are handled on, in the order given.
  using Deliver = std::function<void(std::function<void()>)>;

  BridgeDecoder(std::string window, Deliver deliver);
  // Messages not decoded yet are answered with kBridgeRefusal through
  // `deliver`: every handler runs exactly once, never on the calling thread.
  ~BridgeDecoder();
  BridgeDecoder(const BridgeDecoder&) = delete;
  BridgeDecoder& operator=(const BridgeDecoder&) = delete;

  // `token` is the one of the load the message arrived in.
  void decode(GCharPtr text, std::string token, Handler handler);

 private:
  struct Job {
    GCharPtr text;
    std::string token;
    Handler handler;
  };
  void worker_loop(std::stop_token stop);

  std::string window_;
  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Job> queue_;
  std::jthread worker_;  // last: stops and joins before the queue goes
};

}  // namespace zun
