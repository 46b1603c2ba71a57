#pragma once
// Chunked access to local files for the page: slices as base64, writes at an
// offset, and a streamed SHA-256. Files here are already resolved.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/base64.hpp"
#include "common/json.hpp"
#include "fs_stream/page_path.hpp"

namespace zun::fs_stream {

inline constexpr std::uint64_t kMaxChunkBytes = 8 * 1024 * 1024;
// The base64 length of exactly kMaxChunkBytes.
inline constexpr std::size_t kMaxChunkBase64 = 11'184'812;
// The words a write of more than kMaxChunkBytes is refused with.
inline constexpr const char* kChunkTooLarge = "chunk too large";

// Refuses a read of more than kMaxChunkBytes; nothing else is looked at first.
void require_chunk_length(std::uint64_t length);

struct FileSlice {
  Bytes bytes;  // fewer than asked for only at the file's end
  std::uint64_t total_size = 0;  // as the file was when opened
};
FileSlice read_slice(const PageFile& file, std::uint64_t offset, std::uint64_t length);

// FileChunkResult: {bytesRead, dataBase64, eof, totalSize}.
OrderedJson read_chunk(const PageFile& file, std::uint64_t offset, std::uint64_t length);

// A chunk's bytes from the page's base64, refusing more than 8 MiB.
Bytes decode_chunk(std::string_view data_base64);

// Writes `data` at `offset` and answers the count. `truncate` starts a new
// version of the file, which replaces it once a slice without `more` ends it
// (see write_slice).
std::uint64_t write_chunk(const PageFile& file, std::uint64_t offset, std::span<const std::uint8_t> data, bool truncate,
                          bool more = false);

struct FileDigest {
  std::string sha256_hex;
  std::uint64_t size_bytes = 0;
};
FileDigest hash_file(const PageFile& file);

// FileHashResult: {name, sha256, sizeBytes}; `name` comes from the path text
// as the caller passed it.
OrderedJson file_hash_record(std::string_view path_text, const FileDigest& digest);

// Write, write, read back and hash one small file at `path`. Throws zun::Error.
void probe(const std::filesystem::path& path);

}  // namespace zun::fs_stream
