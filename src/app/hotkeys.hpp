#pragma once
// The program's global keys: the quick launcher's, as the person set it, and
// push-to-talk's while a call in push-to-talk mode wants it. The keys are the
// page's settings; the page hands them over, the grabs live here.
#include <memory>
#include <string>
#include <string_view>

#include "commands/app_handle.hpp"
#include "common/json.hpp"
#include "shell/x11_hotkey.hpp"

namespace zun {

class CommandTable;

inline constexpr const char* kPttKeyEvent = "zun://ptt-key";

// The launcher's stored text as the key it means on Linux: the first-run
// value and no value at all mean Alt+Space (Ctrl+Space switches the input
// method on many desktops).
std::string launcher_key_text(std::string_view stored);

class ProgramHotkeys {
 public:
  // Grabs the launcher's usual Alt+Space until the page hands over the
  // person's key; says on stderr when it cannot.
  void attach(AppHandle& app);
  // Ends every grab; the handlers may not run after it.
  void detach();

  // Makes `stored` the launcher's key. Answers {key: the grabbed key in the
  // Linux way or null, refused: null or {key, reason: "taken" | "invalid" |
  // "unavailable", message}}; a refused key leaves the grabbed one in place.
  Json set_launcher(std::string_view stored);
  // Holds `stored` as push-to-talk's key: pressing and releasing it send the
  // main window kPttKeyEvent {held}. Throws zun::Error when it cannot; a key
  // held before goes on working then.
  Json grab_ptt(std::string_view stored);
  void release_ptt();
  // Tries `stored` as push-to-talk's key while no call holds one: grabbed and
  // let go at once, so a key another program holds is refused when it is
  // recorded. Answers {key}; throws zun::Error (KeyTakenError when taken).
  Json try_ptt(std::string_view stored);

 private:
  AppHandle* app_ = nullptr;
  std::unique_ptr<GlobalHotkey> launcher_;
  std::unique_ptr<GlobalHotkey> ptt_;
};

void register_hotkey_commands(CommandTable& table, std::shared_ptr<ProgramHotkeys> hotkeys);

}  // namespace zun
