/*
 * Runs one capture and one playback stream for a session and carries commands, PCM and reports
 * between them and the caller. start() sets the gate, launches audio_thread_main and waits on a
 * promise until that thread hands over the shared playback queue or a failure. stop() fulfils a
 * second promise, joins the thread and reports whatever was still queued as flushed. The caller
 * and the device callbacks share two locked objects, the gate and the playback. The functions in
 * the inner namespace list devices, turn ids back into devices and build the streams.
 */
#include "audio/engine.hpp"

#include <cstdio>
#include <map>

#include "common/base64.hpp"
#include "common/error.hpp"

namespace zun::audio {
namespace engine {

// An id ends in the name and the number of earlier devices with that name: the first "Mic" gives
// Mic:0, the second Mic:1. Nameless devices are left out.
std::vector<DeviceEntry> devices(AudioHost& host, Direction direction) {
  std::optional<std::string> default_name;
  if (const DeviceHandle fallback = host.default_device(direction)) default_name = fallback->name();

  std::vector<DeviceEntry> entries;
  std::map<std::string, std::int32_t> seen;
  for (DeviceHandle& device : host.devices(direction)) {
    const std::optional<std::string> name = device->name();
    if (!name) continue;
    const std::int32_t earlier = seen[*name]++;
    AudioDeviceInfo info;
    info.id = std::string(direction_word(direction)) + ":" + *name + ":" + std::to_string(earlier);
    info.name = *name;
    // Among devices sharing the default's name only the first is marked, so a direction has at
    // most one default.
    info.is_default = earlier == 0 && default_name == name;
    info.description = device->description();
    try {
      const StreamConfig stream = config(*device, direction);
      info.sample_rate = stream.sample_rate;
      info.channels = stream.channels;
    } catch (const std::exception&) {
      // Listed all the same; only its format stays unknown.
    }
    entries.push_back({std::move(info), std::move(device)});
  }
  return entries;
}

DeviceHandle select(AudioHost& host, Direction direction, const std::optional<std::string>& id) {
  DeviceHandle found;
  if (!id) {
    found = host.default_device(direction);
  } else {
    // The id is looked up in a fresh listing. A device gone since then ends in the error below,
    // not in the default device.
    for (DeviceEntry& entry : devices(host, direction)) {
      if (entry.info.id == *id) {
        found = std::move(entry.device);
        break;
      }
    }
  }
  if (!found) throw Error(std::string(direction_name(direction)) + " device unavailable");
  return found;
}

StreamConfig config(const AudioDevice& device, Direction direction) { return device.default_config(direction); }

AudioDevicesList list_audio_devices(AudioHost& host) {
  AudioDevicesList list;
  // The tuples hold pointers because an initializer list's elements are copied into the loop
  // variables; the writes must still reach `list`.
  for (auto [direction, infos, selected] :
       {std::tuple{Direction::input, &list.inputs, &list.selected_input_id},
        std::tuple{Direction::output, &list.outputs, &list.selected_output_id}}) {
    for (DeviceEntry& entry : devices(host, direction)) {
      // Read before the move on the next line empties the info.
      if (entry.info.is_default && !*selected) *selected = entry.info.id;
      infos->push_back(std::move(entry.info));
    }
  }
  return list;
}

LoopbackTestResult run_loopback_diagnostic(AudioHost& host, std::uint64_t milliseconds) {
  const AudioDevicesList list = list_audio_devices(host);
  LoopbackTestResult result;
  result.devices_found = list.inputs.size() + list.outputs.size();
  const SyntheticEchoResult echo = synthetic_echo(milliseconds);
  result.input_rms = echo.input_rms;
  result.aec_attenuation_db = echo.attenuation_db;
  // Tells only that some device was listed; the synthetic echo figures do not affect it.
  result.ok = result.devices_found != 0;
  result.synthetic = true;
  return result;
}

namespace {

SampleFormat supported_format(const StreamConfig& config) {
  const std::optional<SampleFormat> format = parse_sample_format(config.format);
  if (!format) throw Error("unsupported PCM format " + config.format);
  return *format;
}

// A running stream's error is logged and the stream goes on.
StreamErrorCallback log_stream_error(const char* which) {
  // Keeps the bare pointer, so `which` must outlive the stream; both callers pass string literals.
  return [which](const std::string& text) { std::fprintf(stderr, "%s: %s\n", which, text.c_str()); };
}

}  // namespace

std::unique_ptr<AudioStream> input(AudioHost& host, const AudioDevice& device, const StreamConfig& config,
                                   SharedPlayback playback, SharedGate gate, std::uint32_t reference_delay_ms,
                                   FrameCallback on_frame) {
  // Called for its exception alone: an unknown format is refused before any stream is built.
  supported_format(config);
  // Shared because a std::function must be copyable; the callback's copies keep the pipeline
  // alive.
  auto pipeline = std::make_shared<CapturePipeline>(config.sample_rate, config.channels, std::move(playback),
                                                    std::move(gate), reference_delay_ms, std::move(on_frame));
  InputDataCallback on_data = [pipeline](const InputBuffer& buffer, BufferTime heard_at) {
    std::visit([&](auto samples) { pipeline->process_buffer(samples, heard_at); }, buffer);
  };
  return host.build_input_stream(device, config, std::move(on_data), log_stream_error("input"));
}

std::unique_ptr<AudioStream> output(AudioHost& host, const AudioDevice& device, const StreamConfig& config,
                                    SharedPlayback playback, RenderedCallback on_rendered) {
  supported_format(config);
  struct Renderer {
    SharedPlayback playback;
    RenderedCallback on_rendered;
    std::size_t channels;
    std::vector<PlaybackRendered> finished;
  };
  // At least one channel: the rendering loop steps by this number and would never advance on 0.
  auto renderer = std::make_shared<Renderer>(
      Renderer{std::move(playback), std::move(on_rendered), std::max<std::size_t>(config.channels, 1), {}});
  renderer->finished.reserve(16);
  OutputDataCallback on_data = [renderer](const OutputBuffer& buffer, const SpeakerTime& reaches_speaker_at) {
    std::visit(
        [&](auto samples) {
          render_playback_buffer(*renderer->playback, samples, renderer->channels, renderer->finished,
                                 renderer->on_rendered, reaches_speaker_at);
        },
        buffer);
  };
  return host.build_output_stream(device, config, std::move(on_data), log_stream_error("output"));
}

}  // namespace engine

namespace {

// Reports never fail their caller: a page that is gone loses the report.
RenderedCallback never_throwing(RenderedCallback report) {
  // The wrapper can be called even when the report inside is empty, so stop() and flush_playback()
  // call it unchecked.
  return [report = std::move(report)](const PlaybackRendered& rendered) {
    if (!report) return;
    try {
      report(rendered);
    } catch (...) {
    }
  };
}

struct AudioThreadArgs {
  std::shared_ptr<AudioHost> host;
  std::optional<std::string> input_id;
  std::optional<std::string> output_id;
  std::uint32_t reference_delay_ms = 0;
  SharedGate gate;
  FrameCallback on_frame;
  RenderedCallback on_rendered;
};

// Owns both streams for the whole session: they live in this frame and are destroyed when the stop
// future becomes ready. `report` is answered once, with the playback or an error, except for a
// zero rate, where it is dropped unanswered.
void audio_thread_main(AudioThreadArgs args, std::promise<SharedPlayback> report, std::future<void> stop) {
  try {
    std::unique_ptr<AudioStream> output_stream;
    std::unique_ptr<AudioStream> input_stream;
    SharedPlayback playback;
    try {
      const DeviceHandle input_device = engine::select(*args.host, Direction::input, args.input_id);
      const DeviceHandle output_device = engine::select(*args.host, Direction::output, args.output_id);
      const StreamConfig input_config = engine::config(*input_device, Direction::input);
      const StreamConfig output_config = engine::config(*output_device, Direction::output);
      // Made before the streams, which both share it: output draws from it, and input receives it
      // for the capture pipeline.
      playback = std::make_shared<Locked<Playback>>(output_config.sample_rate);
      output_stream = engine::output(*args.host, *output_device, output_config, playback, args.on_rendered);
      input_stream = engine::input(*args.host, *input_device, input_config, playback, args.gate,
                                   args.reference_delay_ms, args.on_frame);
      output_stream->play();
      input_stream->play();
    } catch (const InvalidRate&) {
      throw;  // a device rate of 0: the thread ends without a report
    } catch (const std::exception& failure) {
      // Both streams are gone before the failure is reported, so the waiting start() never sees it
      // while a device is still held.
      input_stream.reset();
      output_stream.reset();
      report.set_exception(std::make_exception_ptr(Error(error_text(failure))));
      return;
    }
    report.set_value(playback);
    stop.wait();
  } catch (...) {
    // Ends the thread; a start still waiting reads the broken report.
  }
}

}  // namespace

ZunAudioEngine::ZunAudioEngine(std::shared_ptr<AudioHost> host)
    : gate_(std::make_shared<Locked<GateState>>()), host_(std::move(host)) {}

ZunAudioEngine::~ZunAudioEngine() { stop(); }

void ZunAudioEngine::start(const EngineConfig& config, FrameCallback on_frame, RenderedCallback on_rendered) {
  // The old session must end first: session_ has room for one, and its thread holds the old
  // streams.
  stop();
  // Done before the thread exists, so the first captured buffer already meets this session's mode
  // and mute. It also clears a press left from before.
  gate_->with_lock([&](GateState& gate) { gate.configure(config.mode, config.muted); });

  RenderedCallback report_rendered = never_throwing(std::move(on_rendered));
  std::promise<void> stop_signal;
  std::promise<SharedPlayback> report;
  std::future<SharedPlayback> reported = report.get_future();
  // The arguments are moved or copied into the thread, so it never reads the engine's own members.
  std::thread audio_thread(audio_thread_main,
                           AudioThreadArgs{host_, chosen_input_, chosen_output_, config.reference_delay_ms, gate_,
                                           std::move(on_frame), report_rendered},
                           std::move(report), stop_signal.get_future());
  SharedPlayback playback;
  try {
    playback = reported.get();
  } catch (const std::future_error&) {
    // Reached when the thread dropped its promise unanswered. Here and in the handler below the
    // join is required: destroying a joinable std::thread ends the program.
    audio_thread.join();
    throw Error("audio thread stopped");
  } catch (...) {
    audio_thread.join();
    throw;
  }
  // Stored only after both devices play, so running() stays false after a failed start.
  session_.emplace(Session{std::move(stop_signal), std::move(audio_thread), std::move(playback),
                           std::move(report_rendered)});
}

void ZunAudioEngine::stop() {
  if (!session_) return;
  // Taken out of the engine first, so a report callback that calls back in finds it stopped
  // instead of ending the same session twice.
  Session session = std::move(*session_);
  session_.reset();
  try {
    session.stop_signal.set_value();
  } catch (const std::future_error&) {
  }
  // Joined before the flush: the thread destroys its streams as it ends, and what they left
  // unplayed is then dropped.
  if (session.audio_thread.joinable()) session.audio_thread.join();
  const std::vector<PlaybackRendered> dropped = session.playback->with_lock([](Playback& p) { return p.flush(); });
  // Reported after the lock is released; the mutex is not recursive, so a callback that locked the
  // playback again would hang.
  for (const PlaybackRendered& rendered : dropped) session.on_rendered(rendered);
}

std::uint64_t ZunAudioEngine::enqueue_pcm24k(std::string chunk_id, std::string_view pcm16_base64) {
  if (!session_) throw Error("engine stopped");
  const std::optional<Bytes> bytes = base64_decode(pcm16_base64);
  if (!bytes) throw Error("invalid base64 text");
  // Two bytes make a sample, so an odd length is refused whole and nothing is queued.
  if (bytes->empty() || bytes->size() % 2 != 0) throw Error("expected nonempty PCM16LE");
  Pcm24kChunk chunk{std::move(chunk_id), std::vector<std::int16_t>(bytes->size() / 2)};
  for (std::size_t i = 0; i < chunk.samples.size(); ++i) {
    // Low byte first: 34 12 (hex) becomes 0x1234, or 4660, and 00 80 becomes -32768 through the
    // cast.
    chunk.samples[i] = static_cast<std::int16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
  }
  // Counted before the chunk is moved away. 4800 bytes give 2400 samples, 100 ms at 24 kHz.
  const std::uint64_t count = chunk.samples.size();
  session_->playback->with_lock([&](Playback& p) { p.enqueue(std::move(chunk)); });
  return count;
}

std::uint64_t ZunAudioEngine::flush_playback() {
  if (!session_) return 0;
  const std::vector<PlaybackRendered> dropped = session_->playback->with_lock([](Playback& p) { return p.flush(); });
  for (const PlaybackRendered& rendered : dropped) session_->on_rendered(rendered);
  // Counts chunks, not samples.
  return dropped.size();
}

// Works without a session, as the gate belongs to the engine, but the next start() resets the
// press.
void ZunAudioEngine::set_ptt_active(bool pressed) {
  gate_->with_lock([&](GateState& gate) { gate.set_pressed(pressed); });
}

void ZunAudioEngine::set_muted(bool muted) {
  gate_->with_lock([&](GateState& gate) { gate.set_muted(muted); });
}

AudioDevicesList ZunAudioEngine::list_audio_devices() {
  AudioDevicesList list = engine::list_audio_devices(*host_);
  // An explicit choice replaces the host's default, even if that device is not in the listing now.
  if (chosen_input_) list.selected_input_id = chosen_input_;
  if (chosen_output_) list.selected_output_id = chosen_output_;
  return list;
}

// Ids are not checked here; an unknown one fails in the next start(). An empty optional means the
// host's default.
void ZunAudioEngine::select_audio_devices(std::optional<std::string> input_id, std::optional<std::string> output_id) {
  if (session_) throw Error("stop before changing devices");
  chosen_input_ = std::move(input_id);
  chosen_output_ = std::move(output_id);
}

}  // namespace zun::audio
