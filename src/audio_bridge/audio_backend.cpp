#include "audio_bridge/audio_backend.hpp"

#include "audio/alsa_host.hpp"

namespace zun {

AudioBackend::AudioBackend(std::shared_ptr<audio::AudioHost> host) : host_(host), engine_(std::move(host)) {}

AudioBackend::~AudioBackend() { stop_for_page_gone(); }

void AudioBackend::stop_for_page_gone() noexcept {
  try {
    engine_.with_lock([](audio::ZunAudioEngine& engine) { engine.stop(); });
  } catch (...) {
    // A poisoned engine has no session left to stop.
  }
}

std::unique_ptr<AudioBackend> make_audio_backend() {
  return std::make_unique<AudioBackend>(audio::make_alsa_host());
}

}  // namespace zun
