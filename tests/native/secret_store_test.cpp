/*
 * Runs the secret store against fake and real keyrings, each test in its own temporary folder. A
 * secret travels through set() into the keyring and an encrypted vault file; get() reads it back
 * and load() shows what the vault alone holds, so a test can break one side and see the other
 * answer. The vault key depends on a key file and on the folder's path, which is why tests that
 * move, respell or rebuild a vault take care over both. A deletion the keyring refuses stays in
 * the vault as an entry without a value, called a tombstone here. Some tests fork real processes
 * to check locking and crash behaviour.
 */
#include <gtest/gtest.h>
#include <keyutils.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "app/command_registry.hpp"
#include "commands/command_table.hpp"
#include "common/crypto.hpp"
#include "keyring_store/entry_id.hpp"
#include "keyring_store/secret_store.hpp"
#include "keyring_store/vault.hpp"
#include "support/fake_app_handle.hpp"
#include "support/temp_folder.hpp"

namespace zun::keyring_store {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::read_text;
using test::TempFolder;
using test::write_text;

// An in-memory keyring whose parts can be made to refuse.
class FakeKeyring : public Keyring {
 public:
  // Each flag makes its operations throw instead of answering, which the store must tell apart
  // from an entry that is merely absent. refuse_reads also covers entry_ids(), so such a keyring
  // can be neither queried nor listed.
  bool refuse_reads = false;
  bool refuse_writes = false;
  bool refuse_deletes = false;
  int calls = 0;
  std::map<std::string, std::string> entries;

  // An unknown id is a normal answer (nullopt); only a refusal throws.
  std::optional<std::string> read(const std::string& entry_id) override {
    ++calls;
    if (refuse_reads) throw Error("keyring locked");
    const auto found = entries.find(entry_id);
    return found == entries.end() ? std::nullopt : std::optional(found->second);
  }
  void write(const std::string& entry_id, const std::string& secret) override {
    ++calls;
    if (refuse_writes) throw Error("keyring locked");
    entries[entry_id] = secret;
  }
  // False means there was nothing to erase, which is not a failure: the store needs no tombstone
  // in that case.
  bool remove(const std::string& entry_id) override {
    ++calls;
    if (refuse_deletes) throw Error("keyring locked");
    return entries.erase(entry_id) > 0;
  }
  std::vector<std::string> entry_ids() override {
    ++calls;
    if (refuse_reads) throw Error("keyring locked");
    std::vector<std::string> ids;
    for (const auto& [entry_id, secret] : entries) ids.push_back(entry_id);
    return ids;
  }
};

// Starts with all three flags set, so whatever a test reads back through it must have come from
// the vault.
class RefusingKeyring : public FakeKeyring {
 public:
  RefusingKeyring() { refuse_reads = refuse_writes = refuse_deletes = true; }
};

// Catches only Error, so an exception of another type still fails the test. The marker returned
// when nothing was thrown matches no real message, so a comparison with an expected text cannot
// pass by accident.
std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& failure) {
    return failure.what();
  }
  return "<no failure>";
}

// Finds out by trying: a negative serial means the kernel refused the key, as it may in a
// container. The trial key is invalidated at once so that it does not stay in the user keyring.
bool kernel_keyring_usable() {
  const key_serial_t key = add_key("user", "zun-test:availability", "x", 1, KEY_SPEC_USER_KEYRING);
  if (key < 0) return false;
  keyctl_invalidate(key);
  return true;
}

// The known answers pin the id to the hex SHA-256 of the compact JSON array of service and key.
// Ids name entries already stored, so a change in escaping would orphan them. The second literal
// is split after \x1f because the d that follows is a hex digit and would otherwise be read as
// part of the escape.
TEST(EntryId, HashesTheCompactJsonPairByteForByte) {
  // Independent known answer (sha256sum of the 30-byte text).
  EXPECT_EQ(id("zun", "zun.agent.secret.abc"), "92a61281a29d84e64daf18e48b013bbd8787faa8a42eaada75ddada37555fe51");
  // Quotation mark, newline, U+001F, raw Cyrillic, slash, U+007F and backslash.
  EXPECT_EQ(id("zun", "a\"b\nc\x1f" "d ключ/\x7f\\"),
            "91b74f372bc9eb4583a850b6836cf2769fdb2eaac105956a7babb25dfa64f4b5");
  const struct {
    std::string service, key, json;
  } cases[] = {
      {"zun", "\b\t\n\f\r", R"(["zun","\b\t\n\f\r"])"},
      {"zun", std::string("\x00\x01\x0b\x1f", 4), R"(["zun","\u0000\u0001\u000b\u001f"])"},
      {"a\"b", "c\\d", R"(["a\"b","c\\d"])"},
      {"", "", R"(["",""])"},
  };
  // Hashing the expected text here means a mismatch points at the JSON form, which the failure
  // message prints.
  for (const auto& c : cases) EXPECT_EQ(id(c.service, c.key), crypto::sha256_hex(as_bytes(c.json))) << c.json;
}

// Forks `count` children that run `child(i)` at once and must exit 0.
void run_children(int count, const std::function<void(int)>& child) {
  std::vector<pid_t> children;
  // All children are started before the first wait, so that they really overlap.
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child must leave through _exit on both paths. Returning would carry on with the test
      // in a second process and run the destructors there, including the one of the temporary
      // folder the parent still uses.
      try {
        child(i);
        ::_exit(0);
      } catch (...) {
        ::_exit(1);
      }
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Death by a signal counts as failure too. A failed EXPECT inside a child is recorded only in
    // that child, which would still exit 0, so a child body has to throw to report trouble.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

class SecretStore : public ::testing::Test {
 protected:
  // Must stay declared before config_, whose initializer uses its path.
  TempFolder root_;
  // Only the path is made here, not the folder. Tests that put files in it directly create it
  // first, and one test relies on it not existing.
  fs::path config_ = root_.path() / "config" / "com.brivalo.desktop";
  const std::string id_ = id("zun", "zun.agent.secret.abc");
};

TEST_F(SecretStore, RefusingKeyringFallsBackToAnOwnerOnlyVault) {
  RefusingKeyring keyring;
  set(config_, id_, "device-key", keyring);
  // Both levels were created by set(), so both must be closed to other users, not just the
  // innermost one.
  EXPECT_EQ(mode_of(config_), 0700u);
  EXPECT_EQ(mode_of(config_.parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(config_ / kVaultKeyFile), 32u);
  EXPECT_EQ(mode_of(config_ / kVaultKeyFile), 0600u);
  EXPECT_EQ(mode_of(config_ / kVaultFile), 0600u);
  // The secret must not appear in the file as plain text.
  EXPECT_EQ(read_text(config_ / kVaultFile).find("device-key"), std::string::npos);
  EXPECT_EQ(get(config_, id_, keyring), "device-key");
}

TEST_F(SecretStore, KeyringWritesAreMirroredSoSecretsOutliveTheKeyring) {
  FakeKeyring keyring;
  set(config_, id_, "device-key", keyring);
  // The keyring accepted the write, yet the read after the clear below can only be answered by the
  // vault, so set() must have stored the secret in both.
  EXPECT_EQ(keyring.entries.at(id_), "device-key");
  keyring.entries.clear();  // what a reboot does to the kernel keyring
  EXPECT_EQ(get(config_, id_, keyring), "device-key");

  set(config_, id_, std::nullopt, keyring);
  EXPECT_EQ(get(config_, id_, keyring), std::nullopt);
  // The keyring is already empty, so its remove() returns false rather than throwing. That is
  // enough to drop the vault entry without leaving a tombstone.
  EXPECT_TRUE(load(config_).empty());
}

TEST_F(SecretStore, TombstoneOfARefusedDeleteBeatsTheKeyring) {
  FakeKeyring keyring;
  keyring.entries[id_] = "stale";
  keyring.refuse_deletes = true;
  set(config_, id_, std::nullopt, keyring);
  // The refused delete leaves the old value in the keyring, so get() may answer "absent" only
  // because the tombstone is consulted.
  EXPECT_EQ(keyring.entries.at(id_), "stale");
  EXPECT_EQ(get(config_, id_, keyring), std::nullopt);
  // at() throws for a missing id, so this tells a tombstone (present, no value) from an entry that
  // was never stored.
  EXPECT_EQ(load(config_).at(id_), std::nullopt);

  // A later successful delete clears the tombstone.
  keyring.refuse_deletes = false;
  set(config_, id_, std::nullopt, keyring);
  EXPECT_FALSE(load(config_).contains(id_));
}

TEST_F(SecretStore, DeletingWhatExistsNowhereWritesNothing) {
  FakeKeyring keyring;
  set(config_, id_, std::nullopt, keyring);
  // Not even the folder may appear, let alone a key file or an empty vault.
  EXPECT_FALSE(fs::exists(config_));
}

TEST_F(SecretStore, KeyringReadFailureReadsAsAbsent) {
  FakeKeyring keyring;
  keyring.entries[id_] = "in keyring only";
  // With no vault on disk the keyring alone answers; the same lookup is repeated below once it
  // refuses.
  EXPECT_EQ(get(config_, id_, keyring), "in keyring only");
  keyring.refuse_reads = true;
  EXPECT_EQ(get(config_, id_, keyring), std::nullopt);
}

TEST_F(SecretStore, EveryRewriteUsesAFreshNonce) {
  RefusingKeyring keyring;
  set(config_, id_, "one", keyring);
  const std::string first = read_text(config_ / kVaultFile);
  set(config_, id_, "two", keyring);
  set(config_, id_, "one", keyring);
  const std::string again = read_text(config_ / kVaultFile);
  // "one" is sealed both times, so the plaintext is identical and the sizes must match; only the
  // nonce, and the ciphertext that follows from it, may differ.
  EXPECT_EQ(first.size(), again.size());
  // The first 12 bytes of the file are the nonce. Repeating one under the same AES-GCM key would
  // break both secrecy and authentication.
  EXPECT_NE(first.substr(0, 12), again.substr(0, 12));
}

TEST_F(SecretStore, AMovedVaultDoesNotOpen) {
  RefusingKeyring writer;
  set(config_, id_, "device-key", writer);
  fs::path moved = root_.path() / "moved";
  fs::rename(config_, moved);
  // The files are intact, but the folder's path is part of the key, so a new path yields another
  // key and the tag no longer matches. Moving the folder back is enough to open the vault again,
  // which also shows that the failed load changed nothing.
  EXPECT_EQ(failure_of([&] { load(moved); }), "vault authentication failed");
  fs::rename(moved, config_);
  EXPECT_EQ(get(config_, id_, writer), "device-key");
}

// One damaged byte, a cut or emptied file, a lost key: the keyring still
// answers, and the next write keeps the unreadable file aside and goes on
// with a new vault that holds what the keyring still knows, so a reboot that
// empties the keyring loses nothing.
TEST_F(SecretStore, AnUnreadableVaultLeavesTheKeyringToAnswerAndIsSetAsideByTheNextWrite) {
  // Between them the cases reach the different ways to fail: a wrong tag, a file too short to hold
  // nonce and tag, a missing key file and a key file of the wrong length.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"one byte flipped",
       [](const fs::path& folder) {
         std::string sealed = read_text(folder / kVaultFile);
         // The middle lies inside the ciphertext. The JSON here is 81 bytes (a 64-digit id, a
         // 10-letter secret and 7 bytes of punctuation), so the file has 12 + 81 + 16 = 109 bytes
         // and byte 54 is changed, well past the nonce.
         sealed[sealed.size() / 2] ^= 0x01;
         write_text(folder / kVaultFile, sealed);
       }},
      {"cut short", [](const fs::path& folder) { fs::resize_file(folder / kVaultFile, 10); }},
      {"emptied", [](const fs::path& folder) { fs::resize_file(folder / kVaultFile, 0); }},
      {"key lost", [](const fs::path& folder) { fs::remove(folder / kVaultKeyFile); }},
      {"key damaged", [](const fs::path& folder) { write_text(folder / kVaultKeyFile, "short"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case keeps the key file and the set-aside vault of one case out of the
    // next.
    const fs::path folder = root_.path() / c.name;
    FakeKeyring keyring;
    set(folder, id_, "device-key", keyring);
    c.damage(folder);
    // Taken before the store touches the folder again, to compare with the set-aside copy and to
    // see whether a read creates a key.
    const std::string damaged = read_text(folder / kVaultFile);
    const bool key_existed = fs::exists(folder / kVaultKeyFile);

    EXPECT_EQ(get(folder, id_, keyring), "device-key");
    // An id that neither side knows reads as absent; the unreadable vault must not turn this into
    // an error.
    EXPECT_EQ(get(folder, id("zun", "other"), keyring), std::nullopt);
    EXPECT_EQ(fs::exists(folder / kVaultKeyFile), key_existed);  // never a new key beside the old vault

    set(folder, id("zun", "other"), "second", keyring);
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with("vault.enc.unreadable-")) aside.push_back(entry.path());
    }
    // Exactly one copy: the first write moves the bad file away and later ones find a good vault.
    // This has to be an ASSERT because the next line indexes the vector.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside[0]), damaged);
    // Only "second" was passed to the last set(). "device-key" can have come only from the
    // keyring, since the old vault was unreadable.
    EXPECT_EQ(load(folder), (SecretVault{{id_, "device-key"}, {id("zun", "other"), "second"}}));
    keyring.entries.clear();  // as after a reboot
    EXPECT_EQ(get(folder, id_, keyring), "device-key");
    EXPECT_EQ(get(folder, id("zun", "other"), keyring), "second");
    set(folder, id_, std::nullopt, keyring);
    EXPECT_EQ(get(folder, id_, keyring), std::nullopt);
  }
}

TEST_F(SecretStore, TheKeyDoesNotDependOnHowTheFolderIsSpelled) {
  FakeKeyring keyring;
  set(config_, id_, "device-key", keyring);
  // A "//" in HOME, or a home reached through a link.
  const fs::path doubled = root_.path().string() + "//config/com.brivalo.desktop";
  fs::create_directory_symlink(root_.path() / "config", root_.path() / "link");
  const fs::path linked = root_.path() / "link" / "com.brivalo.desktop";
  for (const fs::path& spelling : {doubled, linked}) {
    // load() never asks the keyring, so success means the key was derived from the resolved path,
    // not from the text given.
    EXPECT_EQ(load(spelling), (SecretVault{{id_, "device-key"}})) << spelling;
  }

  // A vault written before, keyed by the path as it was spelled, still opens
  // that way, and its next write keys it by the resolved path.
  const std::string key_file = read_text(config_ / kVaultKeyFile);
  // Rebuilds the earlier key by hand: SHA-256 over a fixed label, the key file's bytes and the
  // path exactly as spelled, here through the link.
  const crypto::Aes256Gcm old_cipher(crypto::sha256("zun-vault-kdf1" + key_file + linked.string()));
  // Any 12 bytes would do, because the nonce is stored in front of the ciphertext and read back
  // from there.
  const Bytes nonce(12, 3);
  const Bytes sealed = old_cipher.seal(nonce, as_bytes(R"({")" + id_ + R"(":"old-key"})"));
  write_text(config_ / kVaultFile, std::string(nonce.begin(), nonce.end()) + std::string(sealed.begin(), sealed.end()));
  // config_ is already the resolved path, so opening through it never tries the linked spelling
  // that this vault was keyed with.
  EXPECT_EQ(failure_of([&] { load(config_); }), "vault authentication failed");
  // The keyring still holds "device-key" from the first set(), so this also shows that a value in
  // the vault wins over the keyring.
  EXPECT_EQ(get(linked, id_, keyring), "old-key");
  set(linked, id("zun", "more"), "x", keyring);
  // Had the write set the old vault aside and refilled it from the keyring, the value would be
  // "device-key". "old-key" proves that the old vault was opened and carried over.
  EXPECT_EQ(load(config_), (SecretVault{{id_, "old-key"}, {id("zun", "more"), "x"}}));
}

TEST_F(SecretStore, LoosenedPermissionsAndStaleTemporariesAreRepaired) {
  FakeKeyring keyring;
  set(config_, id_, "device-key", keyring);
  // Together these bits are 0755, and the files below get 0644, as a careless copy or restore
  // might leave them.
  fs::permissions(config_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  for (const char* name : {kVaultKeyFile, kVaultFile}) {
    fs::permissions(config_ / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::others_read);
  }
  write_text(config_ / ".vault.enc.tmpAbc123", "left by a killed writer");
  write_text(config_ / ".vault.key.tmpXyz789", "left by a killed writer");
  EXPECT_EQ(get(config_, id_, keyring), "device-key");
  // Checked before the next set(), so a plain read must already have tightened the modes. The
  // leftover temporaries are looked at only after a write.
  EXPECT_EQ(mode_of(config_), 0700u);
  EXPECT_EQ(mode_of(config_ / kVaultKeyFile), 0600u);
  EXPECT_EQ(mode_of(config_ / kVaultFile), 0600u);
  set(config_, id_, "next", keyring);
  EXPECT_FALSE(fs::exists(config_ / ".vault.enc.tmpAbc123"));
  EXPECT_FALSE(fs::exists(config_ / ".vault.key.tmpXyz789"));
}

TEST_F(SecretStore, AFailedVaultWritePutsTheKeyringBack) {
  FakeKeyring keyring;
  keyring.entries[id_] = "old";
  // A directory stands where the lock file belongs, so it cannot be opened for writing.
  fs::create_directories(config_ / "vault.lock");  // the vault cannot be written
  EXPECT_NE(failure_of([&] { set(config_, id_, "new", keyring); }), "<no failure>");
  // The caller was told the write failed, so the keyring must not answer with the new value.
  EXPECT_EQ(keyring.entries.at(id_), "old");
  const std::string fresh = id("zun", "fresh");
  EXPECT_NE(failure_of([&] { set(config_, fresh, "new", keyring); }), "<no failure>");
  // With no earlier value to put back, the entry has to be gone altogether.
  EXPECT_FALSE(keyring.entries.contains(fresh));
}

// The stored format, checked from the outside so that no later build silently
// stops reading the vaults already on disk.
TEST_F(SecretStore, VaultFileIsANonceAndTheSealedCompactJsonUnderAFolderBoundKey) {
  // In the second folder the byte 0xff is not valid UTF-8. The name on disk keeps it, while the
  // key is derived from text in which U+FFFD (EF BF BD) takes its place.
  const struct {
    fs::path folder;
    std::string folder_text;  // the path as it enters the key, invalid UTF-8 replaced
  } cases[] = {
      {config_, config_.string()},
      {root_.path() / "odd\xff" / "com.brivalo.desktop", (root_.path() / "odd\xEF\xBF\xBD" / "com.brivalo.desktop").string()},
  };
  for (const auto& c : cases) {
    FakeKeyring keyring;
    keyring.refuse_deletes = true;
    const std::string kept = id("zun", "kept"), gone = id("zun", "gone");
    set(c.folder, kept, "secret \"one\"", keyring);  // mirrored although the keyring took it
    set(c.folder, gone, std::nullopt, keyring);       // a refused delete leaves a tombstone

    const std::string key_file = read_text(c.folder / kVaultKeyFile);
    ASSERT_EQ(key_file.size(), 32u);
    // Derived here without the store's own code, so a change to the label, the order or the path
    // text fails this test instead of locking users out of their vaults.
    const crypto::Sha256Digest vault_key = crypto::sha256("zun-vault-kdf1" + key_file + c.folder_text);
    const std::string file = read_text(c.folder / kVaultFile);
    const std::optional<Bytes> plaintext =
        crypto::Aes256Gcm(vault_key).open(as_bytes(file.substr(0, 12)), as_bytes(file.substr(12)));
    ASSERT_TRUE(plaintext.has_value()) << c.folder;
    // Members are written in ascending id order. The ids are hashes, so which of the two comes
    // first has to be worked out.
    const std::string first = std::min(kept, gone), second = std::max(kept, gone);
    const auto member = [&](const std::string& entry) {
      return "\"" + entry + "\":" + (entry == kept ? R"("secret \"one\"")" : "null");
    };
    // Compared byte for byte: no spaces, and a tombstone is written as null.
    EXPECT_EQ(std::string(plaintext->begin(), plaintext->end()), "{" + member(first) + "," + member(second) + "}");
  }
}

// First writers in several processes at once: one key file, and every one of
// them ends up with the cipher of that one key.
TEST_F(SecretStore, RacingFirstWritersAgreeOnOneVaultKey) {
  constexpr int kProcesses = 8;
  fs::create_directories(config_);
  // With a fixed nonce the cipher is deterministic, so equal output means equal keys without
  // exposing the key itself. Only a test may reuse a nonce like this.
  const Bytes nonce(12, 7);
  run_children(kProcesses, [&](int i) {
    const Bytes sealed = cipher(config_).seal(nonce, as_bytes("same"));
    // Results go beside config_, not into it, because the folder's entries are counted at the end.
    write_text(root_.path() / ("sealed" + std::to_string(i)), std::string(sealed.begin(), sealed.end()));
  });
  const std::string expected = read_text(root_.path() / "sealed0");
  ASSERT_FALSE(expected.empty());
  for (int i = 1; i < kProcesses; ++i) EXPECT_EQ(read_text(root_.path() / ("sealed" + std::to_string(i))), expected) << i;
  // The parent asks last and must be given the key already on disk.
  const Bytes sealed = cipher(config_).seal(nonce, as_bytes("same"));
  EXPECT_EQ(std::string(sealed.begin(), sealed.end()), expected);
  // Nothing but the key itself is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(config_), fs::directory_iterator()), 1);
}

TEST_F(SecretStore, VaultLengthAndKeyChecks) {
  fs::create_directories(config_);
  // One byte below the minimum of 12 (nonce) + 16 (tag) = 28. The length is checked first, so no
  // key is looked for or made.
  write_text(config_ / kVaultFile, std::string(27, 'x'));
  EXPECT_EQ(failure_of([&] { load(config_); }), "invalid vault");
  EXPECT_FALSE(fs::exists(config_ / kVaultKeyFile));

  // 28 bytes pass the length check; a missing key is never made beside them.
  write_text(config_ / kVaultFile, std::string(28, 'x'));
  // A new key could never open the existing vault and would hide the fact that the real one is
  // lost, so load() and cipher() both refuse.
  EXPECT_EQ(failure_of([&] { load(config_); }), "vault key missing");
  EXPECT_EQ(failure_of([&] { cipher(config_); }), "vault key missing");
  EXPECT_FALSE(fs::exists(config_ / kVaultKeyFile));
  // A key file of the right length passes its own check, and the failure moves on to the tag.
  write_text(config_ / kVaultKeyFile, std::string(32, 'k'));
  EXPECT_EQ(failure_of([&] { load(config_); }), "vault authentication failed");

  write_text(config_ / kVaultKeyFile, std::string(31, 'k'));
  EXPECT_EQ(failure_of([&] { load(config_); }), "invalid vault key");
}

TEST_F(SecretStore, UndecodableVaultContentNeverQuotesIt) {
  fs::create_directories(config_);
  const auto seal_plaintext = [&](const std::string& plaintext) {
    // The buffer starts as the nonce alone. seal() has finished with the view of it before the
    // insert below, which may reallocate.
    Bytes file = crypto::random_bytes(12);
    const Bytes sealed = cipher(config_).seal(std::span<const std::uint8_t>(file), as_bytes(plaintext));
    file.insert(file.end(), sealed.begin(), sealed.end());
    write_text(config_ / kVaultFile, std::string(file.begin(), file.end()));
  };
  // Cut-off JSON, a list instead of an object and a value of the wrong type. Parser messages often
  // quote their input, so the text must be the same fixed one each time, without "hunter2".
  for (const std::string plaintext : {R"({"a":"hunter2")", R"(["hunter2"])", R"({"a":["hunter2"]})"}) {
    seal_plaintext(plaintext);
    const std::string text = failure_of([&] { load(config_); });
    EXPECT_EQ(text, "vault content is not a valid secret list");
  }
  // Members out of order are accepted on reading, and null becomes a tombstone.
  seal_plaintext(R"({"b":null,"a":"x"})");
  const SecretVault vault = load(config_);
  EXPECT_EQ(vault.at("a"), "x");
  EXPECT_EQ(vault.at("b"), std::nullopt);
}

TEST_F(SecretStore, RacingProcessesShareOneKeyAndLoseNoSecret) {
  constexpr int kWriters = 8;
  run_children(kWriters, [&](int i) {
    // Every keyring refuses, so the secrets meet only in the shared vault file. Each set() reads,
    // changes and rewrites that file; without a lock across all three steps, one writer would
    // overwrite another's entry.
    RefusingKeyring keyring;
    set(config_, id("zun", "key" + std::to_string(i)), "secret" + std::to_string(i), keyring);
  });
  RefusingKeyring keyring;
  for (int i = 0; i < kWriters; ++i) {
    EXPECT_EQ(get(config_, id("zun", "key" + std::to_string(i)), keyring), "secret" + std::to_string(i));
  }
}

TEST_F(SecretStore, KillDuringWritesLeavesTheOldOrTheNewVault) {
  RefusingKeyring keyring;
  set(config_, id_, "0", keyring);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    try {
      // The values only grow, so a later read shows how far the writer had got. The loop ends only
      // by the kill or by an exception.
      for (int i = 1;; ++i) set(config_, id_, std::to_string(i), keyring);
    } catch (...) {
      ::_exit(1);
    }
  }
  // Kill it in the middle of its writes, once it has got going.
  int seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits for at least three finished writes, so the kill does not land before the loop is
  // running. These reads also race the writer and must never meet a half-written vault.
  while (seen < 3 && std::chrono::steady_clock::now() < deadline) {
    seen = std::stoi(get(config_, id_, keyring).value_or("0"));
  }
  // 0 to 19 ms, so that over many runs the kill hits different points of a write.
  std::this_thread::sleep_for(std::chrono::milliseconds(crypto::random_u64() % 20));
  ::kill(writer, SIGKILL);
  int status = 0;
  ::waitpid(writer, &status, 0);
  // Checked only after the writer is killed and reaped; returning earlier would leave it running
  // in a folder about to be removed.
  ASSERT_GE(seen, 3) << "the writer made no progress";
  const std::optional<std::string> survivor = get(config_, id_, keyring);
  ASSERT_TRUE(survivor.has_value());
  // A write once seen must survive: with seen at 3, finding 3 or 7 is fine, finding 2 would mean
  // an older vault came back.
  EXPECT_GE(std::stoi(*survivor), seen);
}

TEST_F(SecretStore, ProbeRoundTripsThroughTheVaultWhenTheKeyringRefuses) {
  RefusingKeyring refusing;
  probe(config_, refusing);
  // Only the tombstone of the refused delete is left.
  const SecretVault vault = load(config_);
  // The probe's own value is gone, but a refused delete must be remembered like any other.
  ASSERT_EQ(vault.size(), 1u);
  EXPECT_EQ(vault.begin()->second, std::nullopt);
  FakeKeyring working;
  probe(config_, working);
  // A probe through a keyring that works removes its entry again.
  EXPECT_TRUE(working.entries.empty());
}

TEST_F(SecretStore, RealKernelKeyringRoundTripSurvivesLosingTheKey) {
  if (!kernel_keyring_usable()) GTEST_SKIP() << "the kernel keyring is not available here";
  // The kernel keyring is shared with other runs and programs of this user, so a random entry
  // avoids clashes.
  const std::string entry = id("zun-test", std::to_string(crypto::random_u64()));
  set(config_, entry, "kernel secret");
  // Calls without a keyring argument use the kernel one, as this direct read confirms.
  EXPECT_EQ(kernel_keyring().read(entry), "kernel secret");
  const std::vector<std::string> listed = kernel_keyring().entry_ids();
  EXPECT_NE(std::find(listed.begin(), listed.end(), entry), listed.end());
  // A damaged vault is set aside; the new one takes the secret back from the keyring.
  write_text(config_ / kVaultFile, "damaged");
  set(config_, id("zun-test", "other"), std::nullopt);
  // The write above only deleted an unrelated id, yet it still had to rebuild the vault from
  // everything the keyring lists.
  EXPECT_EQ(load(config_).at(entry), "kernel secret");
  ASSERT_TRUE(kernel_keyring().remove(entry));  // as after a reboot
  EXPECT_EQ(get(config_, entry), "kernel secret");

  set(config_, entry, "again");
  set(config_, entry, std::nullopt);
  EXPECT_EQ(kernel_keyring().read(entry), std::nullopt);
  EXPECT_EQ(get(config_, entry), std::nullopt);
  // False shows that the delete reached the kernel keyring too, so the test leaves nothing of this
  // entry there.
  EXPECT_FALSE(kernel_keyring().remove(entry));

  probe(root_.path() / "probe");
}

TEST_F(SecretStore, CommandsResolveTheConfigurationFolderOnEveryCall) {
  test::FakeAppHandle app(config_, root_.path() / "data");
  const CommandTable table = build_command_table();
  const auto call = [&](const std::string& name, const Json& record) {
    // Looks the command up by name in the real table, so registration and argument decoding are
    // tested together with the store.
    return run_command_body(*table.find(name), record, {.app = &app});
  };
  const std::string key = "zun-test." + std::to_string(crypto::random_u64());
  // Values come back as JSON text: an absent secret is null, not an error, and a stored v is
  // returned with its quotation marks.
  EXPECT_EQ(call("keyring_get", {{"service", "zun"}, {"key", key}}).value, "null");
  EXPECT_EQ(call("keyring_set", {{"service", "zun"}, {"key", key}, {"value", "v"}}).value, "null");
  EXPECT_EQ(call("keyring_get", {{"service", "zun"}, {"key", key}}).value, R"("v")");
  EXPECT_EQ(call("keyring_delete", {{"service", "zun"}, {"key", key}}).value, "null");
  EXPECT_EQ(call("keyring_get", {{"service", "zun"}, {"key", key}}).value, "null");
  EXPECT_EQ(call("keyring_set", {{"service", "zun"}, {"key", key}}).error,
            "invalid args `value` for command `keyring_set`: command keyring_set missing required key value");
  // Arguments are decoded in the order service, key, value.
  EXPECT_EQ(call("keyring_set", Json::object()).error,
            "invalid args `service` for command `keyring_set`: command keyring_set missing required key service");
  EXPECT_EQ(call("keyring_set", {{"service", "zun"}, {"value", "v"}}).error,
            "invalid args `key` for command `keyring_set`: command keyring_set missing required key key");
  // The key is present but null, which must not pass for a string or for a deletion. Only the
  // start of the message is fixed here.
  EXPECT_TRUE(call("keyring_set", {{"service", "zun"}, {"key", key}, {"value", nullptr}})
                  .error->starts_with("invalid args `value` for command `keyring_set`"));
}

}  // namespace
}  // namespace zun::keyring_store
