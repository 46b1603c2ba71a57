#pragma once
// The audio layer the engine stands on: devices, their default stream
// configuration, and streams whose callbacks run on the layer's own threads.
// ALSA is the real one; tests drive an in-process fake.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/sample_format.hpp"

namespace zun::audio {

enum class Direction { input, output };

// "in" / "out", as in device ids.
std::string_view direction_word(Direction direction);
// "input" / "output", as in error texts.
std::string_view direction_name(Direction direction);

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::string format;  // short name: i16, i32, u16, f32, f64, or another the engine refuses (u8, i64, ...)
};

std::optional<SampleFormat> parse_sample_format(std::string_view name);

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Nullopt when the name cannot be read.
  virtual std::optional<std::string> name() const = 0;
  // What a person calls the device, as the sound system describes it; nullopt when it says nothing.
  virtual std::optional<std::string> description() const { return std::nullopt; }
  // The device's default stream configuration; throws zun::Error with the layer's text.
  virtual StreamConfig default_config(Direction direction) const = 0;
};

using DeviceHandle = std::shared_ptr<const AudioDevice>;

using InputBuffer = std::variant<std::span<const std::int16_t>, std::span<const std::int32_t>,
                                 std::span<const std::uint16_t>, std::span<const float>, std::span<const double>>;
using OutputBuffer = std::variant<std::span<std::int16_t>, std::span<std::int32_t>, std::span<std::uint16_t>,
                                  std::span<float>, std::span<double>>;
// The steady-clock time, in nanoseconds, an input buffer's first frame was
// heard or an output buffer's first frame reaches the speaker; nullopt when
// the layer cannot tell.
using BufferTime = std::optional<std::int64_t>;
using InputDataCallback = std::function<void(const InputBuffer&, BufferTime)>;
// Asked once an output buffer is filled, right before it goes to the device:
// when its first frame reaches the speaker. A device that ran dry plays a
// buffer when it is written, so a time read before filling it (which takes
// a while on a busy machine) would place the echo reference early.
using SpeakerTime = std::function<BufferTime()>;
using OutputDataCallback = std::function<void(const OutputBuffer&, const SpeakerTime&)>;
using StreamErrorCallback = std::function<void(const std::string&)>;

// A built stream. Destroying it stops it: no callback runs after the
// destructor returns.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Starts the callbacks; throws zun::Error with the layer's text.
  virtual void play() = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual DeviceHandle default_device(Direction direction) = 0;  // null when there is none
  virtual std::vector<DeviceHandle> devices(Direction direction) = 0;
  // Build with the configuration's channels, rate and format (a supported
  // one) and the layer's default buffer size; throw zun::Error on failure.
  virtual std::unique_ptr<AudioStream> build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                                          InputDataCallback on_data, StreamErrorCallback on_error) = 0;
  virtual std::unique_ptr<AudioStream> build_output_stream(const AudioDevice& device, const StreamConfig& config,
                                                           OutputDataCallback on_data, StreamErrorCallback on_error) = 0;
};

}  // namespace zun::audio
