/*
 * Gives the fixed words for a stream's direction and turns a format's short name back into its
 * enum value.
 */
#include "audio/audio_host.hpp"

namespace zun::audio {

std::string_view direction_word(Direction direction) { return direction == Direction::input ? "in" : "out"; }

std::string_view direction_name(Direction direction) {
  return direction == Direction::input ? "input" : "output";
}

// Compares against sample_format_name, so both conversions share one spelling; the match is exact,
// and a name none of these formats yields gives nullopt.
std::optional<SampleFormat> parse_sample_format(std::string_view name) {
  for (SampleFormat format : {SampleFormat::i16, SampleFormat::i32, SampleFormat::u16, SampleFormat::f32,
                              SampleFormat::f64}) {
    if (sample_format_name(format) == name) return format;
  }
  return std::nullopt;
}

}  // namespace zun::audio
