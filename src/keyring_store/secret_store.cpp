#include "keyring_store/secret_store.hpp"

#include <variant>
#include <vector>

#include "common/crypto.hpp"
#include "common/poison_mutex.hpp"
#include "keyring_store/entry_id.hpp"
#include "keyring_store/vault.hpp"

namespace zun::keyring_store {
namespace {

// Serialises every get and set of this process; other processes are kept
// apart by the vault's file lock.
PoisonableMutex<std::monostate> LOCK;

bool keyring_step(Keyring& keyring, const std::string& entry_id, const std::optional<std::string>& value) {
  try {
    if (value) {
      keyring.write(entry_id, *value);
    } else {
      keyring.remove(entry_id);  // nothing to delete counts as done
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A vault set aside took with it every secret only it held; what the keyring
// still holds goes into the new vault, or the next reboot loses it.
void recover_from_keyring(Keyring& keyring, SecretVault& vault) {
  std::vector<std::string> ids;
  try {
    ids = keyring.entry_ids();
  } catch (const std::exception&) {
    return;
  }
  for (const auto& entry_id : ids) {
    try {
      if (std::optional<std::string> secret = keyring.read(entry_id)) vault.insert_or_assign(entry_id, std::move(secret));
    } catch (const std::exception&) {
      // One unreadable key does not keep the others out.
    }
  }
}

}  // namespace

std::optional<std::string> get(const std::filesystem::path& config_dir, const std::string& entry_id,
                               Keyring& keyring) {
  return LOCK.with_lock([&](std::monostate&) -> std::optional<std::string> {
    std::optional<SecretVault> vault;
    try {
      vault = load(config_dir);
    } catch (const Error&) {
      // A vault that cannot be read leaves the keyring to answer; the next
      // write sets the vault aside and starts a new one.
    }
    if (vault) {
      if (const auto member = vault->find(entry_id); member != vault->end()) return member->second;
    }
    try {
      return keyring.read(entry_id);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
}

void set(const std::filesystem::path& config_dir, const std::string& entry_id, const std::optional<std::string>& value,
         Keyring& keyring) {
  LOCK.with_lock([&](std::monostate&) {
    std::optional<SecretVault> before;
    try {
      before = load(config_dir);
    } catch (const Error&) {
      // Unreadable: the vault write below sets it aside.
    }
    // What the keyring held, so a failed vault write can put it back.
    std::optional<std::optional<std::string>> keyring_before;
    try {
      keyring_before = keyring.read(entry_id);
    } catch (const std::exception&) {
    }
    const bool keyring_done = keyring_step(keyring, entry_id, value);
    const bool deleted_everywhere = !value && keyring_done;
    if (deleted_everywhere && before && !before->contains(entry_id)) return;
    // A stored value is kept in the vault too; a delete the keyring refused
    // leaves a tombstone so the stale keyring copy is never answered.
    try {
      update(config_dir, [&](SecretVault& vault) {
        if (deleted_everywhere) return vault.erase(entry_id) > 0;
        const auto member = vault.find(entry_id);
        if (member != vault.end() && member->second == value) return false;
        vault.insert_or_assign(entry_id, value);
        return true;
      }, [&](SecretVault& vault) { recover_from_keyring(keyring, vault); });
    } catch (...) {
      // The keyring and the vault must never disagree about this entry.
      if (keyring_done && keyring_before) keyring_step(keyring, entry_id, *keyring_before);
      throw;
    }
  });
}

void probe(const std::filesystem::path& config_dir, Keyring& keyring) {
  static const Error mismatch("credential roundtrip failed");
  const std::string entry_id = id("diagnostic", std::to_string(crypto::random_u64()));
  set(config_dir, entry_id, "probe", keyring);
  std::optional<std::string> read_back;
  std::optional<Error> read_failure;
  try {
    read_back = get(config_dir, entry_id, keyring);
  } catch (const Error& failure) {
    read_failure = failure;
  }
  set(config_dir, entry_id, std::nullopt, keyring);
  if (read_failure) throw *read_failure;
  if (read_back != "probe") throw mismatch;
  if (get(config_dir, entry_id, keyring)) throw mismatch;
}

}  // namespace zun::keyring_store
