#include "keyring_store/vault.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <vector>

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

// The folder's path as the key binds it: resolved, so a "//" in HOME or a
// home reached through a link gives the same key as the plain spelling.
std::string canonical_folder_text(const std::filesystem::path& config_dir) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(config_dir, error);
  return valid_utf8((error ? config_dir : resolved).string());
}

crypto::Aes256Gcm cipher_for(const Bytes& key, std::string_view folder_text) {
  crypto::Sha256Stream digest;
  digest.update(as_bytes(kVaultKdfLabel));
  digest.update(key);
  digest.update(as_bytes(folder_text));
  return crypto::Aes256Gcm(digest.finish());
}

Bytes read_key(const std::filesystem::path& config_dir) {
  const Bytes key = read_whole_file(config_dir / kVaultKeyFile);
  if (key.size() != crypto::kAesGcmKeySize) throw Error("invalid vault key");
  return key;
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

// Our folder 0700 and the vault's files 0600, whoever loosened them.
void repair_permissions(const std::filesystem::path& config_dir) {
  struct stat info {};
  if (::stat(config_dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 077) != 0) {
    ::chmod(config_dir.c_str(), 0700);
  }
  for (const char* name : {kVaultKeyFile, kVaultFile}) {
    const std::filesystem::path file = config_dir / name;
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
      ::chmod(file.c_str(), 0600);
    }
  }
}

}  // namespace

crypto::Aes256Gcm cipher(const std::filesystem::path& config_dir) {
  const std::filesystem::path key_path = config_dir / kVaultKeyFile;
  // A new key beside an existing vault would lock that vault out for good.
  if (!path_exists(key_path)) {
    if (path_exists(config_dir / kVaultFile)) throw Error("vault key missing");
    create_key_file(key_path);
  }
  return cipher_for(read_key(config_dir), canonical_folder_text(config_dir));
}

SecretVault load(const std::filesystem::path& config_dir) {
  repair_permissions(config_dir);
  Bytes sealed;
  try {
    sealed = read_whole_file(config_dir / kVaultFile);
  } catch (const OsError& failure) {
    if (failure.code() == ENOENT) return {};
    throw;
  }
  if (sealed.size() < kMinimumVaultSize) throw Error("invalid vault");
  if (!path_exists(config_dir / kVaultKeyFile)) throw Error("vault key missing");
  const Bytes key = read_key(config_dir);
  const std::span<const std::uint8_t> all(sealed);
  // Vaults written before the path was resolved carry the path as it was spelled.
  std::vector<std::string> spellings = {canonical_folder_text(config_dir)};
  if (const std::string as_spelled = valid_utf8(config_dir.string()); as_spelled != spellings[0]) {
    spellings.push_back(as_spelled);
  }
  for (const auto& folder_text : spellings) {
    const std::optional<Bytes> plaintext =
        cipher_for(key, folder_text).open(all.first(crypto::kAesGcmNonceSize), all.subspan(crypto::kAesGcmNonceSize));
    if (plaintext) return parse_vault(*plaintext);
  }
  throw Error("vault authentication failed");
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

// Temporary files of writers killed half way; under the lock no live writer
// has one.
void remove_stale_temporaries(const std::filesystem::path& config_dir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(config_dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".vault.enc.tmp") || name.starts_with(".vault.key.tmp")) {
      ::unlink(entry.path().c_str());
    }
  }
}

std::string unreadable_suffix() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), ".unreadable-%Y%m%d-%H%M%S", &utc);
  return text.data();
}

// Renames the file beside itself without replacing anything already set aside.
void set_aside(const std::filesystem::path& file, const std::string& suffix) {
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::filesystem::path target =
        file.string() + suffix + (attempt == 1 ? std::string() : "-" + std::to_string(attempt));
    if (::link(file.c_str(), target.c_str()) == 0) {
      ::unlink(file.c_str());
      return;
    }
    if (errno != EEXIST) throw OsError(errno);
  }
  throw Error("cannot set the unreadable vault aside");
}

void set_aside_unreadable(const std::filesystem::path& config_dir) {
  const std::string suffix = unreadable_suffix();
  if (path_exists(config_dir / kVaultFile)) set_aside(config_dir / kVaultFile, suffix);
  // A damaged key would stop the new vault too.
  try {
    if (path_exists(config_dir / kVaultKeyFile)) (void)read_key(config_dir);
  } catch (const Error&) {
    set_aside(config_dir / kVaultKeyFile, suffix);
  }
}

}  // namespace

void update(const std::filesystem::path& config_dir, const std::function<bool(SecretVault&)>& change,
            const std::function<void(SecretVault&)>& start_over) {
  create_private_directories(config_dir);
  const VaultFileLock lock(config_dir);
  remove_stale_temporaries(config_dir);
  SecretVault vault;
  bool started_over = false;
  try {
    vault = load(config_dir);
  } catch (const Error&) {
    // What cannot be read is kept for a person to look at, never deleted; the
    // new vault starts from what is still known elsewhere and this write.
    set_aside_unreadable(config_dir);
    started_over = true;
    if (start_over) start_over(vault);
  }
  if (change(vault) || started_over) store(config_dir, vault);
}

}  // namespace zun::keyring_store
