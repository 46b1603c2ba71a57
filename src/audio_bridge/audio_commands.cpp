/*
 * Binds the page's audio commands to the shared engine and sends the engine's events back to the
 * page. A command decodes its arguments first, then runs one engine call under the backend's lock
 * through with_engine, and turns the result into JSON. Starting a session also installs the two
 * callbacks that become events for the main window. The loopback test is the exception: it uses
 * the audio host without the lock.
 */
#include "audio_bridge/audio_commands.hpp"

#include "audio_bridge/audio_backend.hpp"
#include "audio_bridge/audio_records.hpp"
#include "commands/app_handle.hpp"

namespace zun {
namespace {

constexpr std::uint64_t kLoopbackTestMs = 1000;

// A run without an audio backend gives the command an error here instead of a null dereference.
AudioBackend& backend(const Injected& injected) {
  if (injected.audio == nullptr) throw Error("audio backend unavailable");
  return *injected.audio;
}

// The action runs while the lock is held, so its result must not refer to engine state; the
// commands here build their JsonText inside it.
template <class F>
JsonText with_engine(const Injected& injected, F&& action) {
  return backend(injected).with_engine(std::forward<F>(action));
}

}  // namespace

// Called from the engine's capture callback, so no exception may travel back into the engine. The
// try also covers building the JSON, and a frame that fails is dropped.
void emit_capture_frame(AppHandle& app, const audio::AudioCaptureFrameEvent& event) {
  try {
    app.emit_to("main", "zun://audio-capture", dump_json(audio_capture_frame_json(event)));
  } catch (...) {
  }
}

void emit_playback_rendered(AppHandle& app, const audio::PlaybackRendered& rendered) {
  try {
    app.emit_to("main", "zun://audio-rendered", dump_json(playback_rendered_json(rendered)));
  } catch (...) {
  }
}

void register_audio_commands(CommandTable& table) {
  table.add({"audio_start", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) {
               // Decoding before the lock means that a bad config fails without touching the
               // engine or a session already running.
               const audio::EngineConfig config = decode_engine_config(args);
               // The callbacks outlive this command's run, so they copy the app pointer rather
               // than refer to injected. The app must therefore outlive the session; with a null
               // app the engine still starts and its events are discarded.
               AppHandle* app = injected.app;
               return with_engine(injected, [&](audio::ZunAudioEngine& engine) {
                 engine.start(
                     config,
                     [app](const audio::AudioCaptureFrameEvent& event) {
                       if (app != nullptr) emit_capture_frame(*app, event);
                     },
                     [app](const audio::PlaybackRendered& rendered) {
                       if (app != nullptr) emit_playback_rendered(*app, rendered);
                     });
                 return JsonText();
               });
             }});
  table.add({"audio_stop", CommandRun::sync, [](const CommandArgs&, const Injected& injected) {
               return with_engine(injected, [](audio::ZunAudioEngine& engine) {
                 engine.stop();
                 return JsonText();
               });
             }});
  table.add({"audio_set_ptt", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) {
               const bool active = args.required<bool>("active");
               return with_engine(injected, [&](audio::ZunAudioEngine& engine) {
                 engine.set_ptt_active(active);
                 return JsonText();
               });
             }});
  table.add({"audio_set_muted", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) {
               const bool muted = args.required<bool>("muted");
               return with_engine(injected, [&](audio::ZunAudioEngine& engine) {
                 engine.set_muted(muted);
                 return JsonText();
               });
             }});
  table.add({"audio_play_pcm24k", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) {
               // The samples stay Base64 text here, and decoding is left to the engine. The id
               // matters because the audio-rendered event names its chunk by chunkId.
               std::string chunk_id = args.required<std::string>("chunkId");
               const std::string pcm = args.required<std::string>("pcm16Base64");
               return with_engine(injected, [&](audio::ZunAudioEngine& engine) {
                 return JsonText(Json(engine.enqueue_pcm24k(std::move(chunk_id), pcm)));
               });
             }});
  table.add({"audio_flush_playback", CommandRun::sync, [](const CommandArgs&, const Injected& injected) {
               return with_engine(injected, [](audio::ZunAudioEngine& engine) {
                 // The engine's return value is the command's answer, so the page learns the
                 // outcome of the flush directly.
                 return JsonText(Json(engine.flush_playback()));
               });
             }});
  table.add({"audio_list_devices", CommandRun::sync, [](const CommandArgs&, const Injected& injected) {
               return with_engine(injected, [](audio::ZunAudioEngine& engine) {
                 return JsonText(audio_devices_list_json(engine.list_audio_devices()));
               });
             }});
  table.add({"audio_select_devices", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) {
               // Both ids are decoded before either is applied, so a wrong type in outputId leaves
               // the input choice unchanged too. An empty optional is passed on as it is, for the
               // engine to interpret.
               auto input_id = args.optional<std::string>("inputId");
               auto output_id = args.optional<std::string>("outputId");
               return with_engine(injected, [&](audio::ZunAudioEngine& engine) {
                 engine.select_audio_devices(std::move(input_id), std::move(output_id));
                 return JsonText();
               });
             }});
  table.add({"audio_loopback_test", CommandRun::sync, [](const CommandArgs&, const Injected& injected) {
               // The diagnostic gets the host and a length of 1000 ms, not the engine. A missing
               // backend still fails in backend().
               return JsonText(
                   loopback_test_result_json(audio::engine::run_loopback_diagnostic(backend(injected).host(), kLoopbackTestMs)));
             }});
}

}  // namespace zun
