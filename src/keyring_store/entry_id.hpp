#pragma once
// Where one secret is filed: a digest of the (service, key) pair the page names.
#include <string>
#include <string_view>

namespace zun::keyring_store {

// Lowercase hex SHA-256 of the compact JSON array [service, key]. The JSON
// escaping is fixed byte for byte so that ids stay stable across builds.
std::string id(std::string_view service, std::string_view key);

}  // namespace zun::keyring_store
