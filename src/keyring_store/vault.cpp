#include "keyring_store/vault.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.hpp"
#include "common/json.hpp"
#include "common/posix_file.hpp"
#include "common/utf8.hpp"

namespace zun::keyring_store {
namespace {

// Fixed forever: changing it makes every existing vault unreadable.
constexpr std::string_view kVaultKdfLabel = "zun-vault-kdf1";
static_assert(kVaultKdfLabel.size() == 14);

constexpr const char* kVaultLockFile = "vault.lock";
constexpr std::size_t kMinimumVaultSize = crypto::kAesGcmNonceSize + crypto::kAesGcmTagSize;

bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

void create_key_file(const std::filesystem::path& key_path) {
  Bytes key = crypto::random_bytes(crypto::kAesGcmKeySize);
  try {
    // A concurrent first writer may win the race; its key is then the key.
    write_file_atomically(key_path, key, {.sync = true, .never_replace = true});
  } catch (const Error&) {
    if (!path_exists(key_path)) throw;
  }
}

SecretVault parse_vault(const Bytes& plaintext) {
  // Decrypted secrets are never quoted back, even in part.
  static const Error damaged("vault content is not a valid secret list");
  Json document;
  try {
    document = parse_json(std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
  } catch (const Error&) {
    throw damaged;
  }
  if (!document.is_object()) throw damaged;
  SecretVault vault;
  for (const auto& [entry_id, value] : document.items()) {
    if (value.is_null()) {
      vault.emplace(entry_id, std::nullopt);
    } else if (value.is_string()) {
      vault.emplace(entry_id, value.get<std::string>());
    } else {
      throw damaged;
    }
  }
  return vault;
}

}  // namespace

crypto::Aes256Gcm cipher(const std::filesystem::path& config_dir) {
  const std::filesystem::path key_path = config_dir / kVaultKeyFile;
  if (!path_exists(key_path)) create_key_file(key_path);
  const Bytes key = read_whole_file(key_path);
  if (key.size() != crypto::kAesGcmKeySize) throw Error("invalid vault key");
  const std::string folder_text = valid_utf8(config_dir.string());
  crypto::Sha256Stream digest;
  digest.update(as_bytes(kVaultKdfLabel));
  digest.update(key);
  digest.update(as_bytes(folder_text));
  const crypto::Sha256Digest vault_key = digest.finish();
  return crypto::Aes256Gcm(vault_key);
}

SecretVault load(const std::filesystem::path& config_dir) {
  Bytes sealed;
  try {
    sealed = read_whole_file(config_dir / kVaultFile);
  } catch (const OsError& failure) {
    if (failure.code() == ENOENT) return {};
    throw;
  }
  if (sealed.size() < kMinimumVaultSize) throw Error("invalid vault");
  const crypto::Aes256Gcm vault_cipher = cipher(config_dir);
  const std::span<const std::uint8_t> all(sealed);
  const std::optional<Bytes> plaintext =
      vault_cipher.open(all.first(crypto::kAesGcmNonceSize), all.subspan(crypto::kAesGcmNonceSize));
  if (!plaintext) throw Error("vault authentication failed");
  return parse_vault(*plaintext);
}

namespace {

// Held around every read-modify-write of the vault, so two processes never
// lose each other's entries. Closing the descriptor releases it.
class VaultFileLock {
 public:
  explicit VaultFileLock(const std::filesystem::path& config_dir);

 private:
  UniqueFd fd_;
};

VaultFileLock::VaultFileLock(const std::filesystem::path& config_dir)
    : fd_(open_file(config_dir / kVaultLockFile, O_RDWR | O_CREAT | O_NOFOLLOW, 0600)) {
  while (::flock(fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw OsError(errno);
  }
}

void store(const std::filesystem::path& config_dir, const SecretVault& vault) {
  Bytes file(crypto::kAesGcmNonceSize);
  crypto::fill_random(file);
  const crypto::Aes256Gcm vault_cipher = cipher(config_dir);
  Json document = Json::object();
  for (const auto& [entry_id, secret] : vault) document[entry_id] = secret ? Json(*secret) : Json();
  const std::string plaintext = dump_json(document);
  Bytes sealed;
  try {
    sealed = vault_cipher.seal(std::span<const std::uint8_t>(file), as_bytes(plaintext));
  } catch (const Error&) {
    throw Error("vault encryption failed");
  }
  file.insert(file.end(), sealed.begin(), sealed.end());
  write_file_atomically(config_dir / kVaultFile, file, {.sync = true});
}

}  // namespace

void update(const std::filesystem::path& config_dir, const std::function<bool(SecretVault&)>& change) {
  create_private_directories(config_dir);
  const VaultFileLock lock(config_dir);
  SecretVault vault = load(config_dir);
  if (change(vault)) store(config_dir, vault);
}

}  // namespace zun::keyring_store
