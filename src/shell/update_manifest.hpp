#pragma once
// Reading the update manifest: is a newer version offered for this machine?
#include <optional>
#include <string_view>

#include "common/json.hpp"

namespace zun {

// The manifest's target name for this build, e.g. "linux-x86_64".
std::string_view update_target();

// Null when `current_version` is up to date, else the update record the page
// reads ({available, body, currentVersion, date, version}). Throws zun::Error
// on a manifest that does not read.
Json update_from_manifest(std::string_view manifest_text, std::string_view current_version, std::string_view target);

// Compares dotted versions ("1.2.0", "v1.10"); a pre-release suffix sorts
// before the release. Throws zun::Error on a version that does not read.
int compare_versions(std::string_view left, std::string_view right);

}  // namespace zun
