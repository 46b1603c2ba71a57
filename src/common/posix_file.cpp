/*
 * Wraps open, read, write and close so that a failed open, read or write becomes an OsError
 * carrying errno, while one interrupted by a signal is repeated. read_whole_file builds on
 * open_file and read_up_to, and its UniqueFd closes the descriptor on return or throw.
 */
#include "common/posix_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zun {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// Must not be given the descriptor already held: it would be closed and then kept.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

UniqueFd open_file(const std::filesystem::path& path, int flags, unsigned mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw OsError(errno);
  return UniqueFd(fd);
}

void write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

std::size_t read_up_to(int fd, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Bytes read_whole_file(const std::filesystem::path& path) {
  const UniqueFd fd = open_file(path, O_RDONLY);
  Bytes out;
  std::uint8_t block[16384];
  for (;;) {
    const std::size_t n = read_up_to(fd.get(), block);
    out.insert(out.end(), block, block + n);
    // A short count means the end of the file: 20000 bytes come as 16384, then 3616, while an
    // exact multiple of the block takes one more read that gives 0.
    if (n < sizeof block) return out;
  }
}

}  // namespace zun
