#include "audio/residual_echo_canceller.hpp"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>

#include "audio/dsp.hpp"
#include "common/error.hpp"

namespace zun::audio {
namespace {

const webrtc::StreamConfig kVoiceStream(static_cast<int>(kVoiceRate), 1);

}  // namespace

ResidualEchoCanceller::ResidualEchoCanceller() {
  webrtc::Config config;
  // The library's configuration takes ownership of what it is given.
  config.Set<webrtc::ExtendedFilter>(std::make_unique<webrtc::ExtendedFilter>(true).release());
  config.Set<webrtc::DelayAgnostic>(std::make_unique<webrtc::DelayAgnostic>(true).release());
  processing_.reset(webrtc::AudioProcessing::Create(config));
  if (!processing_) throw Error("echo canceller unavailable");
  // The capture path has its own high-pass filter, gate and level.
  processing_->high_pass_filter()->Enable(false);
  processing_->noise_suppression()->Enable(false);
  processing_->gain_control()->Enable(false);
  processing_->voice_detection()->Enable(false);
  webrtc::EchoCancellation& echo = *processing_->echo_cancellation();
  // Measured in rooms (make bench), after the first filter: the low level
  // removes 38 dB or more where the two clocks agree and lets the person's
  // voice through 1.7 dB quieter in double talk; the moderate one cut it by
  // 2.5 dB.
  if (echo.set_suppression_level(webrtc::EchoCancellation::kLowSuppression) != webrtc::AudioProcessing::kNoError ||
      echo.Enable(true) != webrtc::AudioProcessing::kNoError) {
    throw Error("echo canceller unavailable");
  }
}

ResidualEchoCanceller::~ResidualEchoCanceller() = default;
ResidualEchoCanceller::ResidualEchoCanceller(ResidualEchoCanceller&&) noexcept = default;
ResidualEchoCanceller& ResidualEchoCanceller::operator=(ResidualEchoCanceller&&) noexcept = default;

void ResidualEchoCanceller::process(std::span<float, kFrame> mic, std::span<const float, kFrame> played) {
  std::copy(played.begin(), played.end(), played_.begin());
  float* reference = played_.data();
  processing_->ProcessReverseStream(&reference, kVoiceStream, kVoiceStream, &reference);
  // Whatever delay remains, the canceller finds for itself.
  processing_->set_stream_delay_ms(0);
  float* heard = mic.data();
  processing_->ProcessStream(&heard, kVoiceStream, kVoiceStream, &heard);
}

}  // namespace zun::audio
