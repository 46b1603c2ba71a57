// The stored key texts of every platform the settings may come from, turned
// into the keysym and modifiers the X server grabs.
#include <gtest/gtest.h>
// After the test framework: X.h's macros (None) break its templates.
#include <X11/keysym.h>

#include <string>
#include <string_view>

#include "app/hotkeys.hpp"
#include "shell/key_chord.hpp"

namespace zun {
namespace {

// X.h's modifier masks.
constexpr unsigned ShiftMask = 1 << 0;
constexpr unsigned ControlMask = 1 << 2;
constexpr unsigned Mod1Mask = 1 << 3;
// The cases expect Option and Alt to give Mod1, and Cmd and Meta to give Mod4.
constexpr unsigned Mod4Mask = 1 << 6;

// One stored text and what parsing it must give. The shown text is a normal form: modifiers come
// out as Ctrl, Alt, Shift, Super whatever order they were stored in, and aliases come out under
// one name.
struct Bound {
  const char* stored;
  unsigned long keysym;
  unsigned modifiers;
  const char* shown;
};

// Meta+Alt+Ctrl+Shift+1 gives 64 | 8 | 4 | 1 = 77 as its modifiers. CommandOrControl becomes
// Control, although Cmd alone becomes Super. In "Ctrl++" the first plus separates and the second
// is the key itself.
TEST(KeyChord, BindsTheTextsTheSettingsStore) {
  const Bound cases[] = {
      {"Alt+Space", XK_space, Mod1Mask, "Alt+Space"},
      {"Option+Space", XK_space, Mod1Mask, "Alt+Space"},
      {"Option+V", XK_v, Mod1Mask, "Alt+V"},
      {"Ctrl+Shift+K", XK_k, ControlMask | ShiftMask, "Ctrl+Shift+K"},
      {"Shift+Ctrl+k", XK_k, ControlMask | ShiftMask, "Ctrl+Shift+K"},
      {"CommandOrControl+Shift+P", XK_p, ControlMask | ShiftMask, "Ctrl+Shift+P"},
      {"Cmd+Shift+K", XK_k, Mod4Mask | ShiftMask, "Shift+Super+K"},
      {"Meta+Alt+Ctrl+Shift+1", XK_1, ControlMask | Mod1Mask | ShiftMask | Mod4Mask, "Ctrl+Alt+Shift+Super+1"},
      {"control+alt+delete", XK_Delete, ControlMask | Mod1Mask, "Ctrl+Alt+Delete"},
      {"F8", XK_F8, 0, "F8"},
      {"Alt+F12", XK_F12, Mod1Mask, "Alt+F12"},
      {"Space", XK_space, 0, "Space"},
      {"RightAlt", XK_Alt_R, 0, "RightAlt"},
      {"AltRight", XK_Alt_R, 0, "RightAlt"},
      {"Ctrl+ArrowUp", XK_Up, ControlMask, "Ctrl+Up"},
      {"Ctrl+Enter", XK_Return, ControlMask, "Ctrl+Enter"},
      {"Alt+/", XK_slash, Mod1Mask, "Alt+/"},
      {"Ctrl++", XK_plus, ControlMask, "Ctrl++"},
  };
  for (const Bound& expected : cases) {
    const KeyChord chord = parse_key_chord(expected.stored);
    EXPECT_EQ(chord.keysym, expected.keysym) << expected.stored;
    EXPECT_EQ(chord.modifiers, expected.modifiers) << expected.stored;
    EXPECT_EQ(chord.text, expected.shown) << expected.stored;
  }
}

// Repeats are judged by the modifier meant, not by its spelling: Ctrl+Control is a repeat, and the
// message quotes the second spelling as it was typed.
TEST(KeyChord, SaysWhatCannotBeBound) {
  using namespace std::string_view_literals;
  // The texts are string views because two of them hold a zero byte; as plain C strings they would
  // end there and test something else. Each reason is only a fragment of the full message.
  const std::pair<std::string_view, const char*> cases[] = {
      {"", "no key combination given"},
      {"Ctrl+Shift", "no key after the modifiers"},
      {"Ctrl+Hyper+K", "unknown key \"Hyper\""},
      {"Ctrl+Ф", "unknown key"},
      {"F36", "unknown key \"F36\""},
      {"K+Ctrl", "\"Ctrl\" follows the key"},
      {"A+B", "\"B\" follows the key"},
      {"Ctrl++K", "an empty part"},
      {"Ctrl+", "an empty part"},
      {"Ctrl+Ctrl+A", "\"Ctrl\" is given twice"},
      {"Ctrl+Control+A", "\"Control\" is given twice"},
      {"Cmd+Super+A", "\"Super\" is given twice"},
      {"Alt+Shift+option+A", "\"option\" is given twice"},
      // A control character never binds, and the message keeps all of the text.
      {"Ctrl+\0A"sv, "\"Ctrl+\\x00A\": a control character is no key"},
      {"\0"sv, "\"\\x00\": a control character"},
      {"Ctrl+\tA", "\"Ctrl+\\x09A\": a control character"},
      {"Ctrl+\x7f", "\"Ctrl+\\x7f\": a control character"},
  };
  for (const auto& [stored, reason] : cases) {
    try {
      parse_key_chord(stored);
      // Reached only when parsing returned instead of throwing. It records the failure without
      // leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << stored << " was bound";
    } catch (const Error& failure) {
      EXPECT_NE(std::string(failure.what()).find(reason), std::string::npos) << stored << ": " << failure.what();
    }
  }
}

// Parsed directly, "CommandOrControl+Space" would be Ctrl+Space and an empty text would throw, so
// launcher_key_text has to replace both before parsing. Another choice, such as Ctrl+Shift+K, must
// come through unchanged.
TEST(KeyChord, TheLaunchersFirstRunKeyIsAltSpace) {
  // Ctrl+Space switches the input method on many desktops.
  EXPECT_EQ(parse_key_chord(launcher_key_text("CommandOrControl+Space")).text, "Alt+Space");
  EXPECT_EQ(parse_key_chord(launcher_key_text("")).text, "Alt+Space");
  EXPECT_EQ(parse_key_chord(launcher_key_text("Option+Space")).text, "Alt+Space");
  EXPECT_EQ(parse_key_chord(launcher_key_text("Ctrl+Shift+K")).text, "Ctrl+Shift+K");
}

}  // namespace
}  // namespace zun
