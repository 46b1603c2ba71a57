/*
 * Holds the two global key grabs, the launcher's and push-to-talk's, and offers them to the page
 * as commands. Stored text is parsed into a chord, compared with the one already held, and grabbed
 * only when it differs. A new grab needs the app pointer that attach sets and detach clears.
 * Launcher failures come back inside the answer, while push-to-talk failures are thrown.
 */
#include "app/hotkeys.hpp"

#include <cstdio>
#include <utility>

#include "commands/command_table.hpp"
#include "common/error.hpp"
#include "windows/windows.hpp"

namespace zun {
namespace {

constexpr std::string_view kLauncherDefault = "Alt+Space";

Json refusal(std::string key, std::string_view reason, const std::exception& failure) {
  return Json{{"key", std::move(key)}, {"reason", reason}, {"message", failure.what()}};
}

// Grabs `chord` and only then lets go of what `slot` held, so a key that is
// refused (another program holds it) leaves the working one in place.
void replace_grab(std::unique_ptr<GlobalHotkey>& slot, const KeyChord& chord, GlobalHotkey::Handlers handlers) {
  // If grab throws, the assignment below is not reached and the slot keeps its old grab.
  auto grabbed = GlobalHotkey::grab(chord, std::move(handlers));
  slot = std::move(grabbed);
}

}  // namespace

std::string launcher_key_text(std::string_view stored) {
  if (stored.empty() || stored == "CommandOrControl+Space") return std::string(kLauncherDefault);
  return std::string(stored);
}

void ProgramHotkeys::attach(AppHandle& app) {
  app_ = &app;
  const Json answer = set_launcher(kLauncherDefault);
  // The answer carries "refused" on every path, which matters because [] on a const Json must not
  // be given a missing key.
  if (!answer["refused"].is_null()) {
    std::fprintf(stderr, "Global shortcut unavailable (%s); use --toggle\n",
                 answer["refused"]["message"].get<std::string>().c_str());
  }
}

// Once app_ is null, asking for a different valid key is refused as unavailable or throws.
void ProgramHotkeys::detach() {
  launcher_.reset();
  ptt_.reset();
  app_ = nullptr;
}

Json ProgramHotkeys::set_launcher(std::string_view stored) {
  const auto answer = [this](Json refused) {
    // The held chord is read when answer is called, so a refusal reports the old key and a success
    // the new one.
    return Json{{"key", launcher_ ? Json(launcher_->chord().text) : Json()}, {"refused", std::move(refused)}};
  };
  const std::string text = launcher_key_text(stored);
  KeyChord chord;
  try {
    chord = parse_key_chord(text);
  } catch (const std::exception& failure) {
    return answer(refusal(text, "invalid", failure));
  }
  // An unchanged key keeps its grab, as replace_grab would otherwise ask for the same chord while
  // still holding it.
  if (launcher_ && launcher_->chord() == chord) return answer(nullptr);
  if (!app_) return answer(refusal(chord.text, "unavailable", Error("the windows are not there yet")));
  AppHandle* app = app_;
  try {
    // The handler copies the app pointer, not this. The toggle goes through post_to_main because
    // it works on windows, and its exceptions end inside the posted work instead of reaching the
    // event loop.
    replace_grab(launcher_, chord, {.on_press = [app] {
                   app->post_to_main([app] {
                     try {
                       toggle_quick_launcher(*app);
                     } catch (const std::exception&) {
                     }
                   });
                 }});
  } catch (const KeyTakenError& failure) {
    return answer(refusal(chord.text, "taken", failure));
  } catch (const std::exception& failure) {
    return answer(refusal(chord.text, "unavailable", failure));
  }
  return answer(nullptr);
}

Json ProgramHotkeys::grab_ptt(std::string_view stored) {
  const KeyChord chord = parse_key_chord(stored);
  if (ptt_ && ptt_->chord() == chord) return Json{{"key", chord.text}};
  if (!app_) throw Error("the windows are not there yet");
  AppHandle* app = app_;
  // Builds one handler per direction, so send(true) emits {"held":true}. Unlike the launcher's
  // handler it emits directly, since emit_to may be called from any thread.
  const auto send = [app](bool held) {
    return [app, held] { app->emit_to(kMainWindow, kPttKeyEvent, dump_json(Json{{"held", held}})); };
  };
  replace_grab(ptt_, chord, {.on_press = send(true), .on_release = send(false)});
  return Json{{"key", chord.text}};
}

void ProgramHotkeys::release_ptt() { ptt_.reset(); }

Json ProgramHotkeys::try_ptt(std::string_view stored) {
  const KeyChord chord = parse_key_chord(stored);
  if (ptt_ && ptt_->chord() == chord) return Json{{"key", chord.text}};
  if (!app_) throw Error("the windows are not there yet");
  // The returned grab is not kept, so it ends with this statement; a refusal leaves as an
  // exception.
  GlobalHotkey::grab(chord, {});
  return Json{{"key", chord.text}};
}

void register_hotkey_commands(CommandTable& table, std::shared_ptr<ProgramHotkeys> hotkeys) {
  // Each command shares ownership of hotkeys, so the object lives at least as long as the table's
  // entries.
  table.add({"set_launcher_hotkey", CommandRun::sync, [hotkeys](const CommandArgs& args, const Injected&) -> JsonText {
               return hotkeys->set_launcher(args.required<std::string>("key"));
             }});
  table.add({"grab_ptt_hotkey", CommandRun::sync, [hotkeys](const CommandArgs& args, const Injected&) -> JsonText {
               return hotkeys->grab_ptt(args.required<std::string>("key"));
             }});
  table.add({"try_ptt_hotkey", CommandRun::sync, [hotkeys](const CommandArgs& args, const Injected&) -> JsonText {
               return hotkeys->try_ptt(args.required<std::string>("key"));
             }});
  table.add({"release_ptt_hotkey", CommandRun::sync, [hotkeys](const CommandArgs&, const Injected&) -> JsonText {
               hotkeys->release_ptt();
               return {};
             }});
}

}  // namespace zun
