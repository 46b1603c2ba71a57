#pragma once
// libspeexdsp's echo canceller as its documentation sets it up, the measure
// the call's own canceller is read against: the adaptive filter, 500 ms long
// to reach past the devices' delay, and its preprocessor's residual echo
// suppression, at 16 kHz, 10 ms at a time.
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace zun::test {

class SpeexAloneCanceller {
 public:
  static constexpr int kRate = 16000;
  static constexpr int kFrame = 160;

  SpeexAloneCanceller()
      : echo_(speex_echo_state_init(kFrame, kRate / 2), &speex_echo_state_destroy),
        suppressor_(speex_preprocess_state_init(kFrame, kRate), &speex_preprocess_state_destroy) {
    int rate = kRate;
    speex_echo_ctl(echo_.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    speex_preprocess_ctl(suppressor_.get(), SPEEX_PREPROCESS_SET_ECHO_STATE, echo_.get());
    int off = 0;
    speex_preprocess_ctl(suppressor_.get(), SPEEX_PREPROCESS_SET_DENOISE, &off);
  }

  // kFrame samples of the microphone and of what was played at the same time.
  void frame(const float* mic, const float* played, float* out) {
    std::int16_t m[kFrame], p[kFrame], o[kFrame];
    for (int i = 0; i < kFrame; ++i) {
      m[i] = pcm(mic[i]);
      p[i] = pcm(played[i]);
    }
    speex_echo_cancellation(echo_.get(), m, p, o);
    speex_preprocess_run(suppressor_.get(), o);
    for (int i = 0; i < kFrame; ++i) out[i] = static_cast<float>(o[i]) / 32768.0F;
  }

  // A whole recording, its output as long as the microphone.
  static std::vector<float> run(const std::vector<float>& mic, const std::vector<float>& played) {
    SpeexAloneCanceller canceller;
    std::vector<float> out(mic.size(), 0.0F);
    for (std::size_t f = 0; f + kFrame <= std::min(mic.size(), played.size()); f += kFrame) {
      canceller.frame(&mic[f], &played[f], &out[f]);
    }
    return out;
  }

 private:
  static std::int16_t pcm(float v) { return static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0F), -32768L, 32767L)); }

  std::unique_ptr<SpeexEchoState, decltype(&speex_echo_state_destroy)> echo_;
  std::unique_ptr<SpeexPreprocessState, decltype(&speex_preprocess_state_destroy)> suppressor_;
};

}  // namespace zun::test
