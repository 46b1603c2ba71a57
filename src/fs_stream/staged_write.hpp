#pragma once
// A file rewritten in several slices is built under a temporary name beside
// it and renamed over it after the last slice, so a rewrite that dies half
// way leaves the old file whole.
#include <cstdint>
#include <span>
#include <string_view>

#include "fs_stream/page_path.hpp"

namespace zun::fs_stream {

// How the name of a version under way begins.
inline constexpr std::string_view kUnfinishedVersionPrefix = ".zun-part-";

struct SliceWrite {
  std::uint64_t offset = 0;
  std::span<const std::uint8_t> data;
  bool truncate = false;  // the first slice of a new version of the file
  bool more = false;      // further slices of this version follow
};

// A truncating slice starts a new version (any unfinished one of the same
// file is dropped); later slices go into it; the slice without `more` puts it
// in place. A non-truncating slice with no version under way writes into the
// file itself. A failed slice removes what it created: the unfinished version,
// or a file that did not exist before. Throws zun::Error.
void write_slice(const PageFile& file, const SliceWrite& slice);

// Drops the unfinished version of the file, if one is under way: the file
// stays as it was. Throws zun::Error.
void discard_version(const PageFile& file);

}  // namespace zun::fs_stream
