/*
 * Reads, hashes and writes files piece by piece, each named by an open folder descriptor and a
 * name inside it instead of a path. Reads and hashing share one opener that turns away links and
 * folders and reports the size. Bytes go out as base64 in a JSON record and come in through
 * decode_chunk; writes are passed on to write_slice. The reading side keeps nothing between calls,
 * so the caller carries the offset.
 */
#include "fs_stream/file_chunks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "common/posix_file.hpp"
#include "common/utf8.hpp"
#include "fs_stream/page_path.hpp"
#include "fs_stream/staged_write.hpp"

namespace zun::fs_stream {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::uint64_t kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// Opens for reading and refuses a folder up front, so even a zero-length read
// of one fails as it would for any other read.
UniqueFd open_for_reading(const PageFile& file, std::uint64_t& size) {
  UniqueFd fd;
  // Only an open interrupted by a signal is tried again. O_NOFOLLOW makes a link in the file's own
  // place fail with ELOOP, which gets its own message below.
  for (;;) {
    fd.reset(::openat(file.folder.get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid() || errno != EINTR) break;
  }
  if (!fd.valid()) throw errno == ELOOP ? OsError(ELOOP, kSymlinkRefused) : OsError(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw OsError(errno);
  if (S_ISDIR(info.st_mode)) throw OsError(EISDIR);
  size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

void seek_to(int fd, std::uint64_t offset) {
  // Checked before the cast, since a larger value would turn negative as off_t.
  if (offset > kLargestOffset) throw OsError(EINVAL);
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) throw OsError(errno);
}

}  // namespace

void require_chunk_length(std::uint64_t length) {
  if (length > kMaxChunkBytes) throw Error("chunk exceeds 8 MiB");
}

FileSlice read_slice(const PageFile& file, std::uint64_t offset, std::uint64_t length) {
  require_chunk_length(length);
  FileSlice slice;
  const UniqueFd fd = open_for_reading(file, slice.total_size);
  Bytes& buffer = slice.bytes;
  // Past the largest seekable offset there is nothing to read.
  if (offset <= kLargestOffset && length > 0) {
    seek_to(fd.get(), offset);
    // Sized by what the file held when opened; a file that has grown since is
    // read on in blocks up to `length`.
    const std::uint64_t remaining = slice.total_size > offset ? slice.total_size - offset : 0;
    // With 10 bytes in the file, offset 8 and length 5, the buffer starts at 2 bytes. The second
    // resize cuts it to what was really read, should the file have shrunk.
    buffer.resize(static_cast<std::size_t>(std::min(length, remaining)));
    buffer.resize(read_up_to(fd.get(), buffer));
    std::uint8_t block[kBlockSize];
    while (buffer.size() < length) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, length - buffer.size()));
      const std::size_t got = read_up_to(fd.get(), std::span<std::uint8_t>(block, want));
      buffer.insert(buffer.end(), block, block + got);
      // A short block is taken as the file's end, so a file that has not grown adds nothing and
      // leaves here.
      if (got < want) break;
    }
  }
  return slice;
}

OrderedJson read_chunk(const PageFile& file, std::uint64_t offset, std::uint64_t length) {
  const FileSlice slice = read_slice(file, offset, length);
  const Bytes& buffer = slice.bytes;
  const std::uint64_t total_size = slice.total_size;
  const std::uint64_t bytes_read = buffer.size();
  const std::uint64_t end = offset > std::numeric_limits<std::uint64_t>::max() - bytes_read
                                ? std::numeric_limits<std::uint64_t>::max()
                                : offset + bytes_read;
  OrderedJson result = OrderedJson::object();
  result["bytesRead"] = bytes_read;
  result["dataBase64"] = base64_encode(buffer);
  // Judged against the size at opening: 2 bytes read at offset 1 of a 3-byte file end at 3, which
  // is eof.
  result["eof"] = end >= total_size;
  result["totalSize"] = total_size;
  return result;
}

Bytes decode_chunk(std::string_view data_base64) {
  static const Error too_large(kChunkTooLarge);
  // Refused by length first, so oversized text is never decoded. The longest text allowed is
  // 2,796,203 groups of four characters, room for 8,388,609 bytes, hence the second check on the
  // decoded size.
  if (data_base64.size() > kMaxChunkBase64) throw too_large;
  Bytes bytes = base64_decode_checked(data_base64);
  // The longest text also carries 8 MiB and one or two bytes.
  if (bytes.size() > kMaxChunkBytes) throw too_large;
  return bytes;
}

std::uint64_t write_chunk(const PageFile& file, std::uint64_t offset, std::span<const std::uint8_t> data, bool truncate,
                          bool more) {
  write_slice(file, {.offset = offset, .data = data, .truncate = truncate, .more = more});
  return data.size();
}

FileDigest hash_file(const PageFile& file) {
  std::uint64_t ignored_size = 0;
  const UniqueFd fd = open_for_reading(file, ignored_size);
  crypto::Sha256Stream digest;
  Bytes block(kBlockSize);
  std::uint64_t hashed = 0;
  for (;;) {
    const std::size_t n = read_up_to(fd.get(), block);
    digest.update(std::span<const std::uint8_t>(block).first(n));
    // Counts the bytes that went into the digest, not the size at opening, so the two agree even
    // if the file changes meanwhile. An empty file gives the digest of no bytes and 0.
    hashed += n;
    if (n < block.size()) break;
  }
  return {crypto::to_hex(digest.finish()), hashed};
}

OrderedJson file_hash_record(std::string_view path_text, const FileDigest& digest) {
  OrderedJson record = OrderedJson::object();
  record["name"] = valid_utf8(last_component(path_text));
  record["sha256"] = digest.sha256_hex;
  record["sizeBytes"] = digest.size_bytes;
  return record;
}

void probe(const std::filesystem::path& path) {
  static const Error mismatch("stream mismatch");
  const PageFile file = trusted_file(path);
  // Without `more` this slice already completes the new version, so the next write extends a
  // finished file from 1 byte to 3. The file is left in place afterwards.
  write_chunk(file, 0, decode_chunk("YQ=="), true);
  write_chunk(file, 1, decode_chunk("YmM="), false);
  const OrderedJson expected = {{"bytesRead", 2}, {"dataBase64", "YmM="}, {"eof", true}, {"totalSize", 3}};
  if (read_chunk(file, 1, 9) != expected) throw mismatch;
  if (hash_file(file).sha256_hex != "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") throw mismatch;
}

}  // namespace zun::fs_stream
