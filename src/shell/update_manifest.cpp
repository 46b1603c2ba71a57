/*
 * Decides whether a manifest offers something newer than the running version. Version texts are
 * split into numbers and a pre-release suffix and compared part by part; only a newer version
 * leads on to the entry for this machine's target, and from there to the record that is returned.
 * Unreadable input is reported by throwing.
 */
#include "shell/update_manifest.hpp"

#include <charconv>
#include <vector>

#include "common/error.hpp"

namespace zun {
namespace {

struct Version {
  std::vector<unsigned long> numbers;
  std::string pre_release;
};

// Example: "v1.10-beta+5" gives the numbers 1 and 10 and the pre-release "beta". The part after
// '+' is cut first, so a dash inside it isn't taken for a pre-release.
Version parse_version(std::string_view text) {
  const std::string original(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) text = text.substr(0, plus);
  Version version;
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  while (true) {
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Also rejects an empty part, as in "1." or "1..2", and a number too large for unsigned long.
    if (error != std::errc() || end == text.data()) throw Error("invalid version " + original);
    version.numbers.push_back(number);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (text.empty()) break;
    if (text.front() != '.') throw Error("invalid version " + original);
    text.remove_prefix(1);
  }
  return version;
}

}  // namespace

std::string_view update_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

int compare_versions(std::string_view left, std::string_view right) {
  const Version a = parse_version(left);
  const Version b = parse_version(right);
  const std::size_t count = std::max(a.numbers.size(), b.numbers.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Missing parts count as 0, so "1.2" equals "1.2.0", and 1.10 beats 1.9 because parts compare
    // as numbers.
    const unsigned long x = i < a.numbers.size() ? a.numbers[i] : 0;
    const unsigned long y = i < b.numbers.size() ? b.numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre_release == b.pre_release) return 0;
  if (a.pre_release.empty()) return 1;
  if (b.pre_release.empty()) return -1;
  return a.pre_release < b.pre_release ? -1 : 1;
}

Json update_from_manifest(std::string_view manifest_text, std::string_view current_version, std::string_view target) {
  const Json manifest = parse_json(manifest_text);
  if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string()) {
    throw Error("the update manifest has no version");
  }
  const std::string version = manifest["version"].get<std::string>();
  // Tested before the platforms, so a manifest that isn't newer gives null even if it has no entry
  // for this target.
  if (compare_versions(version, current_version) <= 0) return nullptr;
  const Json platforms = manifest.value("platforms", Json::object());
  const auto entry = platforms.is_object() ? platforms.find(target) : platforms.end();
  // An entry counts only if both url and signature are strings; neither goes into the record.
  if (!platforms.is_object() || entry == platforms.end() || !entry->is_object() ||
      !entry->value("url", Json()).is_string() || !entry->value("signature", Json()).is_string()) {
    throw Error("the update manifest has no package for " + std::string(target));
  }
  const Json notes = manifest.value("notes", Json());
  const Json date = manifest.value("pub_date", Json());
  return Json{{"available", true},
              {"body", notes.is_string() ? notes : Json()},
              {"currentVersion", std::string(current_version)},
              {"date", date.is_string() ? date : Json()},
              {"version", version.starts_with('v') ? version.substr(1) : version}};
}

}  // namespace zun
