/*
 * Writes the bytes to a uniquely named hidden file beside the target, then gives that file the
 * target's name in one step. A failure on the way removes the temporary file and reaches the
 * caller as an exception. With sync set, the data is flushed before the name changes and the
 * folder after it.
 */
#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/posix_file.hpp"

namespace zun {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int code) {
  throw Error(what + " " + path.string() + ": " + std::strerror(code));
}

void sync_folder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

bool write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                           AtomicWriteOptions options) {
  // A bare file name has no parent, so "." is used. The temporary file must share the target's
  // filesystem, since neither link nor rename crosses one.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string pattern = (folder / ("." + target.filename().string() + ".tmpXXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));  // mkstemp creates it 0600
  if (fd.get() < 0) fail("cannot create a temporary file in", folder, errno);
  const std::filesystem::path temporary(name.data());
  try {
    try {
      write_all(fd.get(), bytes);
    } catch (const OsError& failure) {
      fail("cannot write", temporary, failure.code());
    }
    if (options.sync && ::fsync(fd.get()) != 0) fail("cannot sync", temporary, errno);
    // release gives up ownership first, so the descriptor is not closed a second time. close is
    // checked because it can report a late write error.
    if (::close(fd.release()) != 0) fail("cannot close", temporary, errno);
    if (options.never_replace) {
      // link() refuses an existing name, so a concurrent creator wins cleanly.
      if (::link(temporary.c_str(), target.c_str()) != 0) {
        // Saved before unlink, which may overwrite errno.
        const int code = errno;
        ::unlink(temporary.c_str());
        if (code == EEXIST) return false;
        fail("cannot create", target, code);
      }
      ::unlink(temporary.c_str());
    } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
      fail("cannot replace", target, errno);
    }
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  if (options.sync) sync_folder(folder);
  return true;
}

void create_private_directories(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return;
  // Parents come first; the recursion ends at an existing directory or an empty path. EEXIST below
  // covers a folder that someone else created in the meantime.
  create_private_directories(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create folder", folder, errno);
}

}  // namespace zun
