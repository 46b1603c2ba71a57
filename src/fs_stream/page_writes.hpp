#pragma once
// The one way the page writes a slice into a file, whichever way the slice
// came (a command with its bytes as base64, or the body of a request on the
// page's own scheme): the same size limit, the same path rule, the same
// staged versions, and the same per-agent limit on kept files.
#include <cstdint>
#include <string_view>

#include "fs_stream/kept_files.hpp"
#include "fs_stream/staged_write.hpp"

namespace zun {

class AppHandle;

namespace fs_stream {

class PageWrites {
 public:
  explicit PageWrites(std::uintmax_t kept_limit = kKeptBytesPerAgent) : kept_(kept_limit) {}

  // Writes `slice` into the file the page names by `path` (created with its
  // folders when missing) and answers the count written. More than
  // kMaxChunkBytes is refused before any folder is created. Safe from any
  // thread. Throws zun::Error.
  std::uint64_t write(const AppHandle* app, std::string_view path, const SliceWrite& slice);

  // The page uses, or no longer uses, the file of its storage it names by
  // `path` (see KeptFilesLimit). Absolute paths are handed out files, held
  // from their hand-out: they change nothing here.
  void hold(const AppHandle* app, std::string_view path);
  void let_go(const AppHandle* app, std::string_view path);

 private:
  KeptFilesLimit kept_;
};

// The process's one: every write of the page passes through it, so the kept
// files are counted once whichever way they were written.
PageWrites& page_writes();

}  // namespace fs_stream
}  // namespace zun
