#pragma once
// The audio records as the page reads them, and the engine options as it
// sends them.
#include "audio/engine.hpp"
#include "commands/command_args.hpp"
#include "common/json.hpp"

namespace zun {

OrderedJson audio_capture_frame_json(const audio::AudioCaptureFrameEvent& event);
OrderedJson playback_rendered_json(const audio::PlaybackRendered& rendered);
OrderedJson audio_devices_list_json(const audio::AudioDevicesList& list);
Json loopback_test_result_json(const audio::LoopbackTestResult& result);

// `config` of "audio_start": an object, an array of up to three elements, or absent.
audio::EngineConfig decode_engine_config(const CommandArgs& args);

}  // namespace zun
