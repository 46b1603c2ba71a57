#include <keyutils.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "common/posix_file.hpp"
#include "keyring_store/keyring.hpp"

namespace zun::keyring_store {
namespace {

constexpr const char* kKeyType = "user";

// Keys default to "view only" for the owning user when the process does not
// possess them (for example from a fresh session keyring); the owner may read
// and search its own secrets from any of its sessions.
constexpr key_perm_t kKeyPermissions =
    KEY_POS_ALL | KEY_USR_VIEW | KEY_USR_READ | KEY_USR_WRITE | KEY_USR_SEARCH;

std::string description(const std::string& entry_id) {
  return std::string("zun-secret:") + entry_id + "@" + kKeyringService;
}

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

class KernelKeyring final : public Keyring {
 public:
  std::optional<std::string> read(const std::string& entry_id) override {
    const std::optional<key_serial_t> key = find(entry_id);
    if (!key) return std::nullopt;
    void* raw = nullptr;
    const int length = keyctl_read_alloc(*key, &raw);
    if (length < 0) throw OsError(errno);
    const std::unique_ptr<void, FreeDeleter> buffer(raw);
    return std::string(static_cast<const char*>(raw), static_cast<std::size_t>(length));
  }

  void write(const std::string& entry_id, const std::string& secret) override {
    const key_serial_t key =
        add_key(kKeyType, description(entry_id).c_str(), secret.data(), secret.size(), KEY_SPEC_USER_KEYRING);
    if (key < 0) throw OsError(errno);
    if (keyctl_setperm(key, kKeyPermissions) != 0) throw OsError(errno);
  }

  bool remove(const std::string& entry_id) override {
    const std::optional<key_serial_t> key = find(entry_id);
    if (!key) return false;
    if (keyctl_invalidate(*key) != 0) throw OsError(errno);
    return true;
  }

 private:
  static std::optional<key_serial_t> find(const std::string& entry_id) {
    const long key = keyctl_search(KEY_SPEC_USER_KEYRING, kKeyType, description(entry_id).c_str(), 0);
    if (key >= 0) return static_cast<key_serial_t>(key);
    if (errno == ENOKEY || errno == EKEYREVOKED || errno == EKEYEXPIRED) return std::nullopt;
    throw OsError(errno);
  }
};

}  // namespace

Keyring& kernel_keyring() {
  static KernelKeyring keyring;
  return keyring;
}

}  // namespace zun::keyring_store
