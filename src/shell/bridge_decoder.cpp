/*
 * Parses page messages on one worker thread. decode queues a job under the mutex and wakes the
 * worker, which takes jobs from the front and passes each result to deliver_ together with its
 * handler.
 */
#include "shell/bridge_decoder.hpp"

#include <string_view>

namespace zun {

BridgeDecoder::BridgeDecoder(std::string window, Deliver deliver)
    : window_(std::move(window)),
      deliver_(std::move(deliver)),
      worker_([this](std::stop_token stop) { worker_loop(stop); }) {}

BridgeDecoder::~BridgeDecoder() {
  worker_.request_stop();
  wake_.notify_all();
  worker_.join();
  // The worker has been joined, so the queue can be read without the lock.
  for (Job& job : queue_) {
    deliver_([handler = std::move(job.handler)] { handler(std::string(kBridgeRefusal)); });
  }
}

void BridgeDecoder::decode(GCharPtr text, std::string token, Handler handler) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(text), std::move(token), std::move(handler)});
  }
  wake_.notify_one();
}

void BridgeDecoder::worker_loop(std::stop_token stop) {
  while (true) {
    Job job;
    {
      // The lock covers only taking a job. Decoding runs without it, so decode can queue more
      // messages meanwhile.
      std::unique_lock lock(mutex_);
      // Once stopping, what is still queued is refused by the destructor.
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); }) || stop.stop_requested()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    Decoded decoded = decode_bridge_message(std::string_view(job.text.get()), job.token, window_);
    job.text.reset();  // the largest part, let go before the call is handled
    deliver_([handler = std::move(job.handler), decoded = std::move(decoded)]() mutable {
      handler(std::move(decoded));
    });
  }
}

}  // namespace zun
