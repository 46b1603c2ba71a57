#pragma once
// The system's audio through ALSA (libasound): every PCM that the
// configuration names with a hint is a device; "default" is the default one.
#include <memory>

#include "audio/audio_host.hpp"

namespace zun::audio {

std::shared_ptr<AudioHost> make_alsa_host();

}  // namespace zun::audio
