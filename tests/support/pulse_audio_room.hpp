#pragma once
// A call's sound on a sound server as a person's desktop runs one: a private
// PulseAudio server for one test (its own folder, socket and state, no system
// or user daemon), an ALSA configuration whose default device goes to it
// through ALSA's pulse plugin, and the room between its speaker and its
// microphone (tests/tools/pulse_room.cpp): what the program plays comes back
// into its microphone through the room's response, after whatever the
// server's buffers add, with a person's voice.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace zun::test {

struct RoomShape {
  double reverberation_s;
  double distance_m;
  double echo_below_db;  // the echo under what is played
};

// When the person speaks: the voice (48 kHz mono) once `alone_at_s` after
// the room starts, and again `talk_after_s` after the speaker first sounds.
struct PersonInTheRoom {
  std::vector<float> voice;
  double alone_at_s = -1;
  double talk_after_s = -1;
};

// The room's recordings at 48 kHz, sample for sample: what the speaker
// played, and what of the echo and of the voice reached the microphone.
struct RoomRecordings {
  std::vector<float> played;
  std::vector<float> echo;
  std::vector<float> voice;
};

class PulseAudioRoom {
 public:
  PulseAudioRoom();
  ~PulseAudioRoom();
  PulseAudioRoom(const PulseAudioRoom&) = delete;
  PulseAudioRoom& operator=(const PulseAudioRoom&) = delete;

  // For the program: its ALSA configuration and the server's address.
  std::vector<std::string> env() const;
  // Starts the room (ending one already there); its recordings start anew.
  void open_room(const RoomShape& shape, const PersonInTheRoom& person);
  // Ends the room and reads what it recorded.
  RoomRecordings close_room();

 private:
  std::filesystem::path folder_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> room_;
  int rooms_opened_ = 0;
};

// A voice from espeak-ng at `rate`, at an RMS of `rms` (full scale 1.0);
// empty when espeak-ng cannot be run.
std::vector<float> spoken_voice(const std::string& text, const std::string& voice, double rms, int rate = 48000);

// 48 kHz to 16 kHz, without what lies above 8 kHz.
std::vector<float> to_16khz(const std::vector<float>& at_48khz);

}  // namespace zun::test
