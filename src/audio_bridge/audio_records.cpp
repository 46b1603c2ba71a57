/*
 * Translates between the engine's records and the JSON the page exchanges. Outgoing records get
 * their page-side key names, with null for values that are absent or not finite. The incoming
 * start options are read by decode_engine_config, which starts from the engine's defaults and
 * overwrites what the page supplied. Its errors are all reported against the argument "config".
 */
#include "audio_bridge/audio_records.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zun {
namespace {

// A 32-bit float as its shortest decimal (0.1 stays 0.1, not 0.10000000149);
// a value that is not finite is null.
Json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The shortest form of a float takes at most 15 characters, as in "-1.17549435e-38", so 31 are
  // enough and one is left for the terminator that to_chars does not write.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text - 1, value);
  *written.ptr = '\0';
  return std::strtod(text, nullptr);
}

// An empty optional becomes an explicit null, so the key is present in the record either way.
template <class T>
OrderedJson optional_json(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson device_json(const audio::AudioDeviceInfo& info) {
  OrderedJson out = OrderedJson::object();
  out["id"] = info.id;
  out["name"] = info.name;
  out["isDefault"] = info.is_default;
  out["sampleRate"] = optional_json(info.sample_rate);
  out["channels"] = optional_json(info.channels);
  out["description"] = optional_json(info.description);
  return out;
}

// Matching is exact, so "Hands-Free" is an unknown variant. There is no return after the failures
// because fail throws.
audio::VoiceInputMode decode_mode(const CommandArgs& args, const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "hands-free") return audio::VoiceInputMode::hands_free;
    if (text == "push-to-talk") return audio::VoiceInputMode::push_to_talk;
    args.fail("config", "unknown variant `" + text + "`, expected `hands-free` or `push-to-talk`");
  }
  args.fail("config", "invalid type: " + describe_json_value(value) + ", expected a voice input mode");
}

// A member of the config decoded as if it were the argument itself, so its
// failure reads like every other argument error of the command.
template <class T>
T decode_member(const CommandArgs& args, const Json& value) {
  // The value is wrapped as {"config": value} and converted under the same command name. A muted
  // of "yes" thus fails as: invalid args `config` for command `audio_start`: invalid type: string
  // "yes", expected a boolean. The record must outlive the CommandArgs that points to it.
  const Json record{{"config", value}};
  return CommandArgs(args.command(), &record).required<T>("config");
}

}  // namespace

OrderedJson audio_capture_frame_json(const audio::AudioCaptureFrameEvent& event) {
  OrderedJson out = OrderedJson::object();
  out["pcm16Base64"] = event.pcm16_base64;
  out["sampleRate"] = event.sample_rate;
  out["samples"] = event.samples;
  out["rms"] = float_json(event.rms);
  out["peak"] = float_json(event.peak);
  out["vadActive"] = event.vad_active;
  out["seq"] = event.seq;
  return out;
}

OrderedJson playback_rendered_json(const audio::PlaybackRendered& rendered) {
  OrderedJson out = OrderedJson::object();
  out["chunkId"] = rendered.chunk_id;
  out["queuedMs"] = rendered.queued_ms;
  out["flushed"] = rendered.flushed;
  return out;
}

OrderedJson audio_devices_list_json(const audio::AudioDevicesList& list) {
  OrderedJson inputs = OrderedJson::array();
  for (const auto& info : list.inputs) inputs.push_back(device_json(info));
  OrderedJson outputs = OrderedJson::array();
  for (const auto& info : list.outputs) outputs.push_back(device_json(info));
  OrderedJson out = OrderedJson::object();
  out["inputs"] = std::move(inputs);
  out["outputs"] = std::move(outputs);
  // Null here means that the list carries no selected device for that direction.
  out["selectedInputId"] = optional_json(list.selected_input_id);
  out["selectedOutputId"] = optional_json(list.selected_output_id);
  return out;
}

Json loopback_test_result_json(const audio::LoopbackTestResult& result) {
  // An attenuation that is infinite or not a number reaches the page as null.
  return Json{{"aecAttenuationDb", float_json(result.aec_attenuation_db)},
              {"devicesFound", result.devices_found},
              {"inputRms", float_json(result.input_rms)},
              {"ok", result.ok},
              {"synthetic", result.synthetic}};
}

audio::EngineConfig decode_engine_config(const CommandArgs& args) {
  const Json& raw = args.raw("config", /*required=*/false);
  audio::EngineConfig config;
  // An absent or null config is a valid request for the defaults.
  if (raw.is_null()) return config;
  if (raw.is_object()) {
    // In the object form a missing or null member keeps its default, and unknown members are
    // ignored.
    if (auto it = raw.find("mode"); it != raw.end() && !it->is_null()) config.mode = decode_mode(args, *it);
    if (auto it = raw.find("muted"); it != raw.end() && !it->is_null()) config.muted = decode_member<bool>(args, *it);
    if (auto it = raw.find("referenceDelayMs"); it != raw.end() && !it->is_null()) {
      config.reference_delay_ms = decode_member<std::uint32_t>(args, *it);
    }
    return config;
  }
  if (raw.is_array()) {
    // The array form is positional: mode, muted, reference delay. ["push-to-talk", true] sets the
    // first two and keeps the default delay, while four elements fail with "invalid length 4".
    if (raw.size() > 3) {
      args.fail("config", "invalid length " + std::to_string(raw.size()) + ", expected fewer elements in array");
    }
    // Unlike in the object form, a null element is not skipped: [null] fails as an invalid type.
    if (raw.size() > 0) config.mode = decode_mode(args, raw[0]);
    if (raw.size() > 1) config.muted = decode_member<bool>(args, raw[1]);
    if (raw.size() > 2) config.reference_delay_ms = decode_member<std::uint32_t>(args, raw[2]);
    return config;
  }
  args.fail("config", "invalid type: " + describe_json_value(raw) + ", expected struct EngineConfig");
}

}  // namespace zun
