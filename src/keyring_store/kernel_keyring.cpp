#include <keyutils.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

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

constexpr std::string_view kDescriptionPrefix = "zun-secret:";

std::string description(const std::string& entry_id) {
  return std::string(kDescriptionPrefix) + entry_id + "@" + kKeyringService;
}

// The entry id a key's description names, or "" for another program's key.
std::string entry_id_of(std::string_view text) {
  const std::string suffix = std::string("@") + kKeyringService;
  if (!text.starts_with(kDescriptionPrefix) || !text.ends_with(suffix)) return {};
  return std::string(text.substr(kDescriptionPrefix.size(), text.size() - kDescriptionPrefix.size() - suffix.size()));
}

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// The description of a "user" key from keyctl's "type;uid;gid;perm;description"; "" for other types.
std::string user_key_description(key_serial_t key) {
  char* raw = nullptr;
  if (keyctl_describe_alloc(key, &raw) < 0) return {};
  const std::unique_ptr<char, FreeDeleter> owned(raw);
  std::string_view text(raw);
  if (!text.starts_with("user;")) return {};
  for (int field = 0; field < 4; ++field) {
    const std::size_t end = text.find(';');
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
  return std::string(text);
}

// Without possession the owner cannot give a new key its permissions: the key
// is made in the session keyring, which this process always possesses, given
// its permissions there and only then moved into the user keyring.
key_serial_t add_through_session(const std::string& entry_id, const std::string& secret) {
  const key_serial_t key =
      add_key(kKeyType, description(entry_id).c_str(), secret.data(), secret.size(), KEY_SPEC_SESSION_KEYRING);
  if (key < 0) throw OsError(errno);
  const bool moved = keyctl_setperm(key, kKeyPermissions) == 0 && keyctl_link(key, KEY_SPEC_USER_KEYRING) == 0;
  const int code = errno;
  keyctl_unlink(key, KEY_SPEC_SESSION_KEYRING);
  if (!moved) throw OsError(code);
  return key;
}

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
    if (!user_keyring_possessed()) {
      add_through_session(entry_id, secret);
      return;
    }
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

  std::vector<std::string> entry_ids() override {
    void* raw = nullptr;
    const long length = keyctl_read_alloc(KEY_SPEC_USER_KEYRING, &raw);
    if (length < 0) throw OsError(errno);
    const std::unique_ptr<void, FreeDeleter> buffer(raw);
    const auto* keys = static_cast<const key_serial_t*>(raw);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < static_cast<std::size_t>(length) / sizeof(key_serial_t); ++i) {
      if (std::string id = entry_id_of(user_key_description(keys[i])); !id.empty()) ids.push_back(std::move(id));
    }
    return ids;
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

bool user_keyring_possessed() {
  // Looked up only among the keyrings this process possesses.
  static const bool possessed = [] {
    const std::string name = "_uid." + std::to_string(::getuid());
    return request_key("keyring", name.c_str(), nullptr, 0) >= 0;
  }();
  return possessed;
}

Keyring& kernel_keyring() {
  static KernelKeyring keyring;
  return keyring;
}

}  // namespace zun::keyring_store
