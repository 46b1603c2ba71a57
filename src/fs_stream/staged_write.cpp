/*
 * Writes slices either straight into a file or into a temporary sibling that a rename puts in
 * place. The set of keys remembers between calls which files have a version under way, and its
 * mutex is held through the disk work, so slices of different files wait for each other too. In a
 * rewrite the truncating slice comes first and the one without `more` last.
 */
#include "fs_stream/staged_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <set>
#include <tuple>

#include "common/crypto.hpp"

namespace zun::fs_stream {
namespace {

constexpr std::uint64_t kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// A file by its folder's identity and its name, however the path was spelled.
using FileKey = std::tuple<dev_t, ino_t, std::string>;

FileKey key_of(const PageFile& file) {
  struct stat folder {};
  if (::fstat(file.folder.get(), &folder) != 0) throw OsError(errno);
  return {folder.st_dev, folder.st_ino, file.name};
}

// Versions under way in this run. A version left by a run that ended is never
// continued: its next rewrite starts over the same temporary name.
struct Versions {
  std::mutex mutex;
  std::set<FileKey> under_way;
};

Versions& versions() {
  static Versions all;
  return all;
}

// One fixed name per file, so a version left by a crash is reused, not piled up.
std::string version_name(const std::string& name) {
  // The result is 26 bytes (10 of prefix, 16 hex digits) however long `name` is, so even a
  // 255-byte name gets a valid temporary one.
  return std::string(kUnfinishedVersionPrefix) + crypto::sha256_hex(as_bytes(name)).substr(0, 16);
}

void write_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> data) {
  // A larger value would not fit off_t in the cast below. An offset past the end of the file is
  // accepted, and the gap reads as zeros.
  if (offset > kLargestOffset) throw OsError(EINVAL);
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) throw OsError(errno);
  write_all(fd, data);
}

int open_at(const PageFile& file, const std::string& name, int flags, mode_t mode = 0666) {
  for (;;) {
    const int fd = ::openat(file.folder.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno == ELOOP) throw OsError(ELOOP, kSymlinkRefused);
    throw OsError(errno);
  }
}

// A new version keeps the permissions of the file it replaces.
void take_mode_of_target(const PageFile& file, int fd) {
  struct stat target {};
  if (::fstatat(file.folder.get(), file.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(target.st_mode)) {
    ::fchmod(fd, target.st_mode & 07777);
  }
}

void write_in_place(const PageFile& file, const SliceWrite& slice) {
  bool created = true;
  int raw = -1;
  try {
    // O_EXCL tells whether this call made the file: a failed write may remove it only then, since
    // an existing file holds earlier content.
    raw = open_at(file, file.name, O_WRONLY | O_CREAT | O_EXCL);
  } catch (const OsError& failure) {
    if (failure.code() != EEXIST) throw;
    created = false;
    raw = open_at(file, file.name, O_WRONLY);
  }
  const UniqueFd fd(raw);
  try {
    write_at(fd.get(), slice.offset, slice.data);
  } catch (...) {
    if (created) ::unlinkat(file.folder.get(), file.name.c_str(), 0);
    throw;
  }
}

}  // namespace

void write_slice(const PageFile& file, const SliceWrite& slice) {
  const FileKey key = key_of(file);
  auto& all = versions();
  const std::lock_guard lock(all.mutex);
  if (!slice.truncate && !all.under_way.contains(key)) return write_in_place(file, slice);

  const std::string temporary = version_name(file.name);
  // Taken out before the steps that can fail and put back only after a slice with `more` is
  // written. A failure thus ends the version, and a later non-truncating slice goes into the file
  // itself.
  all.under_way.erase(key);
  try {
    struct stat target {};
    if (::fstatat(file.folder.get(), file.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(target.st_mode)) throw OsError(ELOOP, kSymlinkRefused);
      if (S_ISDIR(target.st_mode)) throw OsError(EISDIR);
    }
    // O_TRUNC clears what an abandoned version left under this name; later slices open without it
    // to keep the bytes already written.
    const UniqueFd fd(open_at(file, temporary, O_WRONLY | O_CREAT | (slice.truncate ? O_TRUNC : 0)));
    if (slice.truncate) take_mode_of_target(file, fd.get());
    write_at(fd.get(), slice.offset, slice.data);
    if (slice.more) {
      all.under_way.insert(key);
      return;
    }
    // Both names are in the same folder, so the rename is atomic: a reader opens either the old
    // file or the complete new one.
    if (::renameat(file.folder.get(), temporary.c_str(), file.folder.get(), file.name.c_str()) != 0) {
      throw OsError(errno);
    }
  } catch (...) {
    ::unlinkat(file.folder.get(), temporary.c_str(), 0);
    throw;
  }
}

void discard_version(const PageFile& file) {
  const FileKey key = key_of(file);
  auto& all = versions();
  const std::lock_guard lock(all.mutex);
  if (all.under_way.erase(key) == 0) return;
  ::unlinkat(file.folder.get(), version_name(file.name).c_str(), 0);
}

}  // namespace zun::fs_stream
