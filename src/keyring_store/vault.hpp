#pragma once
// The encrypted vault: "vault.enc" (nonce, then AES-256-GCM ciphertext and
// tag of a compact JSON object) under a key derived from "vault.key" and the
// folder's own path, so the two files open only where they were written.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/crypto.hpp"

namespace zun::keyring_store {

// Entry id -> secret, or nullopt for a tombstone (the entry counts as absent
// and the keyring is not asked). Ordered by id, as the file is written.
using SecretVault = std::map<std::string, std::optional<std::string>>;

inline constexpr const char* kVaultFile = "vault.enc";
inline constexpr const char* kVaultKeyFile = "vault.key";

// The decrypted vault; empty when "vault.enc" does not exist. Throws zun::Error.
SecretVault load(const std::filesystem::path& config_dir);

// The vault's cipher, creating "vault.key" first when it is missing (never
// overwriting one that a concurrent writer placed). Throws zun::Error.
crypto::Aes256Gcm cipher(const std::filesystem::path& config_dir);

// Re-reads the vault under the cross-process vault lock, lets `change` edit it
// and, when `change` returns true, writes it back atomically with a fresh
// nonce. Creates the folder (owner-only) first. Throws zun::Error.
void update(const std::filesystem::path& config_dir, const std::function<bool(SecretVault&)>& change);

}  // namespace zun::keyring_store
