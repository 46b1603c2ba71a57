/*
 * Turns a written key combination into a keysym, a modifier mask and one normal spelling. The text
 * is checked for control characters, split at the plus signs, and each part is looked up first as
 * a modifier and then as a key. The lookups return nullopt for an unknown name, and
 * parse_key_chord alone turns problems into errors that quote the input.
 */
#include "shell/key_chord.hpp"

#include <X11/X.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "common/error.hpp"

namespace zun {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: a byte above 0x7f passed as a negative char would be
  // undefined behaviour in std::tolower.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct Modifier {
  std::string_view name;
  unsigned mask;
};

// Names must be lower case here, since they are compared with lowered input. Aliases share a mask,
// which is how a modifier given twice under two names is noticed.
constexpr std::array<Modifier, 11> kModifiers = {{
    {"ctrl", ControlMask},
    {"control", ControlMask},
    {"commandorcontrol", ControlMask},
    {"cmdorctrl", ControlMask},
    {"alt", Mod1Mask},
    {"option", Mod1Mask},
    {"shift", ShiftMask},
    {"cmd", Mod4Mask},
    {"command", Mod4Mask},
    {"super", Mod4Mask},
    {"meta", Mod4Mask},
}};

// The order in which the Linux way writes the modifiers.
constexpr std::array<Modifier, 4> kShownModifiers = {{
    {"Ctrl", ControlMask},
    {"Alt", Mod1Mask},
    {"Shift", ShiftMask},
    {"Super", Mod4Mask},
}};

struct NamedKey {
  std::string_view name;  // lower case; the first of a keysym's names is how it is shown
  std::string_view shown;
  unsigned long keysym;
};

// The right-hand modifier keys stand here as keys, not as modifiers. "RightAlt" is a whole chord
// by itself, and "RightAlt+K" is refused because K follows the key.
constexpr std::array<NamedKey, 30> kNamedKeys = {{
    {"space", "Space", XK_space},
    {"enter", "Enter", XK_Return},
    {"return", "Enter", XK_Return},
    {"tab", "Tab", XK_Tab},
    {"escape", "Escape", XK_Escape},
    {"esc", "Escape", XK_Escape},
    {"backspace", "Backspace", XK_BackSpace},
    {"delete", "Delete", XK_Delete},
    {"insert", "Insert", XK_Insert},
    {"home", "Home", XK_Home},
    {"end", "End", XK_End},
    {"pageup", "PageUp", XK_Page_Up},
    {"pagedown", "PageDown", XK_Page_Down},
    {"arrowup", "Up", XK_Up},
    {"up", "Up", XK_Up},
    {"arrowdown", "Down", XK_Down},
    {"down", "Down", XK_Down},
    {"arrowleft", "Left", XK_Left},
    {"left", "Left", XK_Left},
    {"arrowright", "Right", XK_Right},
    {"right", "Right", XK_Right},
    {"pause", "Pause", XK_Pause},
    {"printscreen", "PrintScreen", XK_Print},
    {"scrolllock", "ScrollLock", XK_Scroll_Lock},
    {"rightalt", "RightAlt", XK_Alt_R},
    {"altright", "RightAlt", XK_Alt_R},
    {"rightctrl", "RightCtrl", XK_Control_R},
    {"controlright", "RightCtrl", XK_Control_R},
    {"rightshift", "RightShift", XK_Shift_R},
    {"shiftright", "RightShift", XK_Shift_R},
}};

struct Key {
  unsigned long keysym;
  std::string shown;
};

// Tries the table, then the function keys, then single characters. A lone "f" is too short for a
// function key and so ends up as the letter.
std::optional<Key> key_named(std::string_view part) {
  const std::string name = lower(part);
  for (const NamedKey& key : kNamedKeys) {
    if (key.name == name) return Key{key.keysym, std::string(key.shown)};
  }
  // F1..F35
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // At most two digits get here, so stoi cannot overflow. "F05" gives 5, the keysym XK_F1 + 4
    // and the text "F5"; "F0" and "F36" fall through to nullopt.
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 35) return Key{XK_F1 + static_cast<unsigned long>(number - 1), "F" + std::to_string(number)};
  }
  // One printable ASCII character: its Latin-1 keysym is its code; a letter
  // names the key, whatever its case.
  if (part.size() == 1) {
    const auto c = static_cast<unsigned char>(part[0]);
    if (c > 0x20 && c < 0x7f) {
      // "K" and "k" both give keysym 0x6b and are shown as "K". Shift is not implied by a capital
      // letter.
      const auto keysym = static_cast<unsigned long>(std::tolower(c));
      return Key{keysym, std::string(1, static_cast<char>(std::toupper(c)))};
    }
  }
  return std::nullopt;
}

std::optional<unsigned> modifier_named(std::string_view part) {
  const std::string name = lower(part);
  for (const Modifier& modifier : kModifiers) {
    if (modifier.name == name) return modifier.mask;
  }
  return std::nullopt;
}

// "Ctrl++" gives "Ctrl" and then "+", as the second plus is the last character and starts a part.
// "Ctrl+" gives "Ctrl" and an empty part, and a lone "+" gives two empty parts, which the parser
// refuses. The views point into the caller's text.
std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    // "+" as the key itself: "Ctrl++" ends in an empty part after a "+".
    const std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    if (plus == start && plus + 1 == text.size() && start > 0) {
      parts.push_back(text.substr(plus, 1));
      return parts;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

// The text as an error may show it: a control character (a NUL above all)
// would cut the message short or garble the line it is shown on.
std::string shown_safely(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // An escape byte, 0x1b, is written as \x1b from its high and low four bits. Bytes from 0x80 up
    // pass unchanged, so UTF-8 text stays readable.
    if (byte < 0x20 || byte == 0x7f) {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

KeyChord parse_key_chord(std::string_view text) {
  const std::string quoted = shown_safely(text);
  if (text.empty()) throw Error("no key combination given");
  // Runs before the split, so the parts that later messages include unescaped hold no control
  // characters.
  if (std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    throw Error(quoted + ": a control character is no key");
  }
  KeyChord chord;
  std::optional<Key> key;
  // "shift+cmdorctrl+k" sets ShiftMask, adds ControlMask, then finds the key 0x6b; the text comes
  // out as "Ctrl+Shift+K".
  for (const std::string_view part : split_parts(text)) {
    if (part.empty()) throw Error(quoted + ": an empty part between the \"+\" signs");
    // Tested before the modifier lookup, so "K+Ctrl" is refused just like "K+L".
    if (key) throw Error(quoted + ": \"" + std::string(part) + "\" follows the key; modifiers come first and one key last");
    if (const auto mask = modifier_named(part)) {
      // "Ctrl+Ctrl+A" is a slip, not Ctrl+A; so is "Ctrl+Control+A".
      if ((chord.modifiers & *mask) != 0) throw Error(quoted + ": the modifier \"" + std::string(part) + "\" is given twice");
      chord.modifiers |= *mask;
      continue;
    }
    key = key_named(part);
    if (!key) throw Error(quoted + ": unknown key \"" + std::string(part) + "\"");
  }
  // Reached by text made of modifiers alone, such as "Ctrl+Shift".
  if (!key) throw Error(quoted + ": no key after the modifiers");
  chord.keysym = key->keysym;
  // Written in table order rather than input order, so different spellings of one chord get the
  // same text.
  for (const Modifier& modifier : kShownModifiers) {
    if (chord.modifiers & modifier.mask) chord.text += std::string(modifier.name) + "+";
  }
  chord.text += key->shown;
  return chord;
}

}  // namespace zun
