#include "support/call_echo_figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace zun::test {
namespace {

constexpr std::size_t kRate = 16000;
constexpr std::size_t kFrame = 320;

double db(double ratio) { return 10.0 * std::log10(ratio); }

struct Span {
  std::size_t from;
  std::size_t to;
};

// `output` sample `i + lag` stands beside room sample `i`; outside it, silence.
double at(const std::vector<float>& output, std::size_t i, long lag) {
  const long j = static_cast<long>(i) + lag;
  return j >= 0 && j < static_cast<long>(output.size()) ? output[static_cast<std::size_t>(j)] : 0.0;
}

double power(const std::vector<float>& s, Span span) {
  double sum = 1e-20;
  for (std::size_t i = span.from; i < std::min(span.to, s.size()); ++i) sum += static_cast<double>(s[i]) * s[i];
  return sum;
}

double output_power(const std::vector<float>& output, Span span, long lag) {
  double sum = 1e-20;
  for (std::size_t i = span.from; i < span.to; ++i) sum += at(output, i, lag) * at(output, i, lag);
  return sum;
}

std::size_t first_above(const std::vector<float>& s, std::size_t from, float level) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (std::abs(s[i]) > level) return i;
  }
  return s.size();
}

std::size_t last_above(const std::vector<float>& s, float level) {
  for (std::size_t i = s.size(); i > 0; --i) {
    if (std::abs(s[i - 1]) > level) return i;
  }
  return 0;
}

std::vector<double> frame_powers(const std::vector<float>& s, std::size_t from, std::size_t to) {
  std::vector<double> out;
  for (std::size_t f = from; f + kFrame <= std::min(to, s.size()); f += kFrame) out.push_back(power(s, {f, f + kFrame}));
  return out;
}

// The output's lag behind the room (never ahead of it), by 20 ms frames:
// the person's loudness over both their sayings against the output's, so
// that the first saying is never matched with the second.
long rough_lag(const std::vector<float>& output, const std::vector<float>& voice) {
  const std::vector<double> said = frame_powers(voice, 0, voice.size());
  const std::vector<double> heard = frame_powers(output, 0, output.size());
  double best = -2;
  long frames = 0;
  for (std::size_t k = 0; k < heard.size(); ++k) {
    double sh = 0, ss = 1e-30, hh = 1e-30;
    for (std::size_t i = 0; i < said.size(); ++i) {
      const double a = std::sqrt(said[i]);
      const double b = k + i < heard.size() ? std::sqrt(heard[k + i]) : 0.0;
      sh += a * b;
      ss += a * a;
      hh += b * b;
    }
    const double c = sh / std::sqrt(ss * hh);
    if (c > best) {
      best = c;
      frames = static_cast<long>(k);
    }
  }
  return frames * static_cast<long>(kFrame);
}

// The lag to the sample where the output holds the voice over `span`: the
// program's buffers may have moved it by a few samples since `near`, and
// a voice a millisecond off correlates with itself hardly at all.
long lag_to_the_sample(const std::vector<float>& output, const std::vector<float>& voice, Span span, long near,
                       std::size_t within = 2 * kFrame) {
  const Span part{span.from, std::min(span.to, span.from + kRate)};
  double best_sum = -1e30;
  long lag = near;
  for (long l = near - static_cast<long>(within); l <= near + static_cast<long>(within); ++l) {
    double sum = 0;
    for (std::size_t i = part.from; i < part.to; ++i) sum += at(output, i, l) * voice[i];
    if (sum > best_sum) {
      best_sum = sum;
      lag = l;
    }
  }
  return lag;
}

struct Person {
  double gain;
  double correlation;
  double rest;  // what is not the person
};

// The person's part of the output over `span`, half a second at a time, each
// half second at the lag the voice is found at near the one before: the
// program's capture may drop or repeat a few samples on a busy machine.
Person person_in(const std::vector<float>& output, const std::vector<float>& voice, Span span, long lag) {
  constexpr std::size_t kPiece = kRate / 2;
  std::vector<long> lags;
  double vv = 1e-20, yv = 0, yy = 1e-20;
  for (std::size_t from = span.from; from < span.to; from += kPiece) {
    const Span piece{from, std::min(span.to, from + kPiece)};
    lag = lag_to_the_sample(output, voice, piece, lag, from == span.from ? 2 * kFrame : kFrame / 2);
    lags.push_back(lag);
    for (std::size_t i = piece.from; i < piece.to; ++i) {
      const double y = at(output, i, lag);
      vv += static_cast<double>(voice[i]) * voice[i];
      yv += y * voice[i];
      yy += y * y;
    }
  }
  const double gain = yv / vv;
  double rest = 1e-20;
  for (std::size_t from = span.from, k = 0; from < span.to; from += kPiece, ++k) {
    for (std::size_t i = from; i < std::min(span.to, from + kPiece); ++i) {
      const double r = at(output, i, lags[k]) - gain * voice[i];
      rest += r * r;
    }
  }
  return {gain, yv / std::sqrt(vv * yy), rest};
}

}  // namespace

RoomAt16kHz at_16khz(const RoomRecordings& room) {
  return {to_16khz(room.played), to_16khz(room.echo), to_16khz(room.voice)};
}

EchoFigures echo_figures(const RoomAt16kHz& room, const std::vector<float>& output, std::size_t voice_samples) {
  constexpr float kSounding = 0.003F;  // about -50 dBFS
  const std::size_t agent_from = first_above(room.played, 0, kSounding);
  const std::size_t agent_to = last_above(room.played, kSounding);
  const std::size_t alone_from = first_above(room.voice, 0, 1e-4F);
  const Span alone{alone_from, alone_from + voice_samples};
  const std::size_t talk_from = first_above(room.voice, alone.to, 1e-4F);
  const auto seconds = [](std::size_t at) { return std::to_string(static_cast<double>(at) / kRate) + " s"; };
  const std::string when = ": the person from " + seconds(alone.from) + " to " + seconds(alone.to) + " and from " +
                           seconds(talk_from) + ", the agent from " + seconds(agent_from) + " to " + seconds(agent_to);
  if (alone.to > agent_from) throw std::runtime_error("the person spoke alone while the agent did" + when);
  if (agent_from + kRate >= talk_from || talk_from >= agent_to) throw std::runtime_error("the person never spoke over the agent" + when);
  const Span talk{talk_from, std::min(agent_to, talk_from + voice_samples)};
  const Span echo_only{agent_from + kRate, talk_from};

  EchoFigures figures;
  figures.lag = lag_to_the_sample(output, room.voice, alone, rough_lag(output, room.voice));
  figures.removed_db = db(power(room.echo, echo_only) / output_power(output, echo_only, figures.lag));
  const Person by_itself = person_in(output, room.voice, alone, figures.lag);
  const Person over = person_in(output, room.voice, talk, figures.lag);
  figures.alone_correlation = by_itself.correlation;
  // As a level meter reads it: the output's power for the same voice.
  const double alone_level = output_power(output, alone, figures.lag) / power(room.voice, alone);
  const double talk_level = output_power(output, talk, figures.lag) / power(room.voice, talk);
  figures.talk_level_db = db(talk_level / alone_level);
  figures.talk_correlation = over.correlation;
  figures.talk_echo_down_db = db(power(room.echo, talk) / over.rest);
  return figures;
}

std::string EchoFigures::describe() const {
  char text[256];
  std::snprintf(text, sizeof text,
                "echo removed %.1f dB; in double talk the person %+.1f dB, correlation %.3f (alone %.3f), echo %.1f dB down (the agent %.3f s behind the room)",
                removed_db, talk_level_db, talk_correlation, alone_correlation, talk_echo_down_db, static_cast<double>(lag) / kRate);
  return text;
}

std::vector<float> pcm16_samples(std::span<const std::uint8_t> bytes) {
  std::vector<float> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::int16_t v = 0;
    std::memcpy(&v, bytes.data() + 2 * i, 2);
    out[i] = static_cast<float>(v) / 32768.0F;
  }
  return out;
}

std::vector<std::uint8_t> as_pcm16(const std::vector<float>& samples) {
  std::vector<std::uint8_t> out(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0F, 32767.0F / 32768.0F) * 32768.0F));
    std::memcpy(out.data() + 2 * i, &v, 2);
  }
  return out;
}

}  // namespace zun::test
