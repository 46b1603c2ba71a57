#pragma once
// The operating system's keyring as the secret store sees it. Any failure
// throws; the store decides what a failure means.
#include <optional>
#include <string>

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
};

// The kernel key retention service: "user" keys in the user keyring, described
// as "zun-secret:<entry id>@com.brivalo.desktop".
Keyring& kernel_keyring();

}  // namespace zun::keyring_store
