#pragma once
#include "audio/capture.hpp"
#include "audio/playback.hpp"
#include "commands/command_table.hpp"

namespace zun {

class AppHandle;

// The nine audio commands.
void register_audio_commands(CommandTable& table);

// Send the two audio events to the window "main"; a failure to send is ignored.
void emit_capture_frame(AppHandle& app, const audio::AudioCaptureFrameEvent& event);
void emit_playback_rendered(AppHandle& app, const audio::PlaybackRendered& rendered);

}  // namespace zun
