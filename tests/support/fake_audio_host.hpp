/*
 * Hands out devices the test registered with add and builds streams that wait for the test instead
 * of a sound card. A stream counts as live from construction, but gets data only after play makes
 * it the current one for its direction. From then on feed pushes a buffer into the current input
 * and pull requests one from the current output, both on the calling thread. Devices, current
 * streams and counters share one mutex, and streams refer back to the host, so the host must
 * outlive them.
 */
#pragma once
// An in-process audio layer for exact engine tests: devices are declared by
// the test, and the test itself drives the streams' callbacks.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_host.hpp"
#include "common/error.hpp"

namespace zun::test {

struct FakeDeviceSpec {
  std::optional<std::string> name;  // nullopt: the name cannot be read
  std::optional<audio::StreamConfig> config;  // nullopt: no default configuration
  std::optional<std::string> description = std::nullopt;
};

class FakeAudioDevice final : public audio::AudioDevice {
 public:
  explicit FakeAudioDevice(FakeDeviceSpec spec) : spec_(std::move(spec)) {}
  std::optional<std::string> name() const override { return spec_.name; }
  std::optional<std::string> description() const override { return spec_.description; }
  // The direction is ignored: input and output get the same configuration, or the same Error when
  // the spec has none.
  audio::StreamConfig default_config(audio::Direction) const override {
    if (!spec_.config) throw Error("no default stream configuration");
    return *spec_.config;
  }

 private:
  FakeDeviceSpec spec_;
};

class FakeAudioHost final : public audio::AudioHost {
 public:
  // Takes the rate first, while StreamConfig starts with channels: config(48000, 2) gives {2,
  // 48000, "f32"}.
  static audio::StreamConfig config(std::uint32_t rate, std::uint16_t channels, std::string format = "f32") {
    return {channels, rate, std::move(format)};
  }

  // Declares a device; returns its handle.
  audio::DeviceHandle add(audio::Direction direction, FakeDeviceSpec spec, bool is_default = false) {
    std::lock_guard lock(mutex_);
    auto device = std::make_shared<FakeAudioDevice>(std::move(spec));
    devices_[direction].push_back(device);
    // A later default replaces the earlier one, which stays in the device list.
    if (is_default) defaults_[direction] = device;
    return device;
  }
  // Streams already built are left alone, so they can still be fed or pulled after their device is
  // gone.
  void remove_all(audio::Direction direction) {
    std::lock_guard lock(mutex_);
    devices_[direction].clear();
    defaults_.erase(direction);
  }

  audio::DeviceHandle default_device(audio::Direction direction) override {
    std::lock_guard lock(mutex_);
    const auto found = defaults_.find(direction);
    return found == defaults_.end() ? nullptr : found->second;
  }
  std::vector<audio::DeviceHandle> devices(audio::Direction direction) override {
    std::lock_guard lock(mutex_);
    return devices_[direction];
  }

  // The error callback is dropped, so this host reports no stream errors. An unreadable device
  // name is recorded as an empty one.
  std::unique_ptr<audio::AudioStream> build_input_stream(const audio::AudioDevice& device,
                                                         const audio::StreamConfig& config,
                                                         audio::InputDataCallback on_data,
                                                         audio::StreamErrorCallback) override {
    return std::make_unique<Stream>(*this, audio::Direction::input, device.name().value_or(""), config,
                                    std::move(on_data), nullptr);
  }
  std::unique_ptr<audio::AudioStream> build_output_stream(const audio::AudioDevice& device,
                                                          const audio::StreamConfig& config,
                                                          audio::OutputDataCallback on_data,
                                                          audio::StreamErrorCallback) override {
    return std::make_unique<Stream>(*this, audio::Direction::output, device.name().value_or(""), config, nullptr,
                                    std::move(on_data));
  }

  // Runs the playing input stream's callback on one buffer; false when none plays.
  template <class Sample>
  bool feed(const std::vector<Sample>& interleaved) {
    std::lock_guard lock(mutex_);
    if (input_ == nullptr || !input_->playing) return false;
    // The span points into the caller's vector, so the callback must copy any samples it wants to
    // keep.
    input_->on_input(audio::InputBuffer(std::span<const Sample>(interleaved)), std::nullopt);
    return true;
  }
  // Asks the playing output stream for one buffer.
  template <class Sample>
  std::optional<std::vector<Sample>> pull(std::size_t samples) {
    std::lock_guard lock(mutex_);
    if (output_ == nullptr || !output_->playing) return std::nullopt;
    // The buffer starts zeroed, so samples the callback leaves unwritten read as 0.
    std::vector<Sample> out(samples);
    output_->on_output(audio::OutputBuffer(std::span<Sample>(out)), [] { return audio::BufferTime{}; });
    return out;
  }

  int live_streams() {
    std::lock_guard lock(mutex_);
    return live_;
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  struct Stream final : audio::AudioStream {
    Stream(FakeAudioHost& host_ref, audio::Direction dir, std::string device_name, audio::StreamConfig cfg,
           audio::InputDataCallback in, audio::OutputDataCallback out)
        : host(host_ref), direction(dir), config(std::move(cfg)), on_input(std::move(in)), on_output(std::move(out)) {
      std::lock_guard lock(host.mutex_);
      ++host.live_;
      // Logged when the stream is built, not when it plays, and kept after it is destroyed.
      host.opened_.push_back(std::string(audio::direction_word(dir)) + ":" + device_name);
    }
    // Taking the lock makes destruction on another thread wait until a running feed or pull
    // returns. The pointer is cleared only if it is still this stream, so destroying a replaced
    // stream does not silence its successor.
    ~Stream() override {
      std::lock_guard lock(host.mutex_);
      --host.live_;
      if (host.input_ == this) host.input_ = nullptr;
      if (host.output_ == this) host.output_ = nullptr;
    }
    // The last stream to play wins its direction; an earlier one keeps its flag but gets no more
    // buffers.
    void play() override {
      std::lock_guard lock(host.mutex_);
      playing = true;
      (direction == audio::Direction::input ? host.input_ : host.output_) = this;
    }
    FakeAudioHost& host;
    audio::Direction direction;
    audio::StreamConfig config;
    audio::InputDataCallback on_input;
    audio::OutputDataCallback on_output;
    bool playing = false;
  };

  // Recursive because feed and pull hold it while the callback runs, and that callback may call
  // the host or a stream on the same thread.
  std::recursive_mutex mutex_;
  std::map<audio::Direction, std::vector<audio::DeviceHandle>> devices_;
  std::map<audio::Direction, audio::DeviceHandle> defaults_;
  Stream* input_ = nullptr;
  Stream* output_ = nullptr;
  int live_ = 0;
  std::vector<std::string> opened_;
};

}  // namespace zun::test
