#pragma once
// The encrypted vault: "vault.enc" (nonce, then AES-256-GCM ciphertext and
// tag of a compact JSON object) under a key derived from "vault.key" and the
// folder's resolved path, so the two files open only where they were written.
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

// The decrypted vault; empty when "vault.enc" does not exist. Opens vaults
// keyed by the folder's resolved path and, from before, by its path as
// spelled. Repairs loosened permissions of the folder and its files. Throws
// zun::Error ("vault key missing" when "vault.enc" has no key beside it).
SecretVault load(const std::filesystem::path& config_dir);

// The vault's cipher for writing, keyed by the folder's resolved path. Creates
// "vault.key" when it is missing (never overwriting one that a concurrent
// writer placed), but never beside an existing "vault.enc". Throws zun::Error.
crypto::Aes256Gcm cipher(const std::filesystem::path& config_dir);

// Re-reads the vault under the cross-process vault lock (removing temporary
// files of killed writers first), lets `change` edit it and, when `change`
// returns true, writes it back atomically with a fresh nonce. A vault that
// cannot be read is renamed aside ("vault.enc.unreadable-<UTC time>", with its
// key when that is damaged too) and a new one holds what `start_over` (when
// given) and then `change` put in. Creates the folder (owner-only) first.
// Throws zun::Error.
void update(const std::filesystem::path& config_dir, const std::function<bool(SecretVault&)>& change,
            const std::function<void(SecretVault&)>& start_over = {});

}  // namespace zun::keyring_store
