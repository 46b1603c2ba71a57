#pragma once
// Thin RAII over POSIX file descriptors, and the one way the core turns an
// errno into the text a caller sees.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

#include "common/base64.hpp"
#include "common/error.hpp"

namespace zun {

// The operating system's description of an errno, e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int code);

// A failure that came from a system call; `code()` is its errno.
class OsError : public Error {
 public:
  explicit OsError(int code) : Error(os_error_text(code)), code_(code) {}
  OsError(int code, const std::string& text) : Error(text), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// open(2) that throws OsError; O_CLOEXEC is always added.
UniqueFd open_file(const std::filesystem::path& path, int flags, unsigned mode = 0);

// Writes everything (retrying short writes and EINTR); throws OsError.
void write_all(int fd, std::span<const std::uint8_t> bytes);
// Reads up to `buffer.size()` bytes, stopping early only at the end of the
// file; returns the count. Throws OsError.
std::size_t read_up_to(int fd, std::span<std::uint8_t> buffer);

// The whole content of a file; throws OsError (code ENOENT when it is missing).
Bytes read_whole_file(const std::filesystem::path& path);

}  // namespace zun
