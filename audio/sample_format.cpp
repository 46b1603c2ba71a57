/*
 * Gives each device sample format its short lower-case name, and answers "unknown" for a value
 * outside the enum.
 */
#include "audio/sample_format.hpp"

namespace zun::audio {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::i16: return "i16";
    case SampleFormat::i32: return "i32";
    case SampleFormat::u16: return "u16";
    case SampleFormat::f32: return "f32";
    case SampleFormat::f64: return "f64";
  }
  return "unknown";
}

}  // namespace zun::audio
