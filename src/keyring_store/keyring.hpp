#pragma once
// The operating system's keyring as the secret store sees it. Any failure
// throws; the store decides what a failure means.
#include <optional>
#include <string>
#include <vector>

namespace zun::keyring_store {

inline constexpr const char* kKeyringService = "com.brivalo.desktop";

class Keyring {
 public:
  virtual ~Keyring() = default;
  // The credential's password, or nullopt when there is no such credential.
  virtual std::optional<std::string> read(const std::string& entry_id) = 0;
  virtual void write(const std::string& entry_id, const std::string& secret) = 0;
  // Returns false when there was no such credential to delete.
  virtual bool remove(const std::string& entry_id) = 0;
  // Every entry the keyring holds for this program.
  virtual std::vector<std::string> entry_ids() = 0;
};

// The kernel key retention service: "user" keys in the user keyring, described
// as "zun-secret:<entry id>@com.brivalo.desktop".
Keyring& kernel_keyring();

// Whether this process's keyrings reach the user keyring. A session started
// apart from it (`keyctl session -`) does not: the keys the program writes
// there are then stored through the session keyring so that they stay
// readable. Says so once on stderr when they do not.
bool user_keyring_possessed();

}  // namespace zun::keyring_store
