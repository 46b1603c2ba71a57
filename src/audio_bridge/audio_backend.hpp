#pragma once
// The application's one audio engine, behind the lock that every audio
// command but the loopback test holds for its whole run.
#include <memory>

#include "audio/audio_host.hpp"
#include "audio/engine.hpp"
#include "common/poison_mutex.hpp"

namespace zun {

class AudioBackend {
 public:
  explicit AudioBackend(std::shared_ptr<audio::AudioHost> host);
  // Stops a running session (its queued chunks are reported flushed).
  ~AudioBackend();

  template <class F>
  decltype(auto) with_engine(F&& action) {
    return engine_.with_lock(std::forward<F>(action));
  }

  // Device listing for the loopback test, which runs without the lock.
  audio::AudioHost& host() { return *host_; }

  // The page that drove the engine is gone (reload, crashed web process):
  // close the devices so the microphone never stays open with no interface.
  void stop_for_page_gone() noexcept;

 private:
  std::shared_ptr<audio::AudioHost> host_;
  PoisonableMutex<audio::ZunAudioEngine> engine_;
};

// The start-up's backend: stopped, no device chosen, over the system's ALSA.
std::unique_ptr<AudioBackend> make_audio_backend();

}  // namespace zun
