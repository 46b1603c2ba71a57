#pragma once
// The page's small secrets: the keyring first, the encrypted vault beside it.
// A vault member always wins over the keyring; every secret is also kept in
// the vault, so device keys survive the kernel keyring's loss at reboot.
#include <filesystem>
#include <optional>
#include <string>

#include "keyring_store/keyring.hpp"

namespace zun::keyring_store {

// The secret filed under `entry_id`, or nullopt. A vault that cannot be loaded
// throws; a keyring failure reads as absent.
std::optional<std::string> get(const std::filesystem::path& config_dir, const std::string& entry_id,
                               Keyring& keyring = kernel_keyring());

// Stores `value`, or deletes the entry when it is nullopt. Throws zun::Error.
void set(const std::filesystem::path& config_dir, const std::string& entry_id, const std::optional<std::string>& value,
         Keyring& keyring = kernel_keyring());

// A store, read, delete, read round trip of one random test entry with
// `config_dir` standing in for the configuration folder. Throws zun::Error.
void probe(const std::filesystem::path& config_dir, Keyring& keyring = kernel_keyring());

}  // namespace zun::keyring_store
