#pragma once
// A key combination as the settings store it ("Ctrl+Shift+K", "Option+Space",
// "F8", "RightAlt") turned into what the X server grabs.
#include <string>
#include <string_view>

namespace zun {

struct KeyChord {
  unsigned long keysym = 0;  // X11 KeySym
  unsigned modifiers = 0;    // X11 modifier mask: ShiftMask, ControlMask, Mod1Mask (Alt), Mod4Mask (Super)
  std::string text;          // the same chord written the Linux way: "Ctrl+Alt+Shift+Super+Key"

  bool operator==(const KeyChord& other) const { return keysym == other.keysym && modifiers == other.modifiers; }
};

// Modifier names are taken from every platform the settings may have been
// written on: "Cmd"/"Command"/"Super"/"Meta" mean Super, "Option" means Alt,
// "CommandOrControl"/"CmdOrCtrl" mean Ctrl. Case does not matter. Throws
// zun::Error saying what in the text cannot be bound.
KeyChord parse_key_chord(std::string_view text);

}  // namespace zun
