#pragma once
// The page's own scheme: paths looked up in an asset source, served with the
// content security policy on HTML, slices of the files the page may read, and
// slices the page writes.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.hpp"

namespace zun {

inline constexpr std::string_view kPageScheme = "zun-app";
inline constexpr std::string_view kPageOrigin = "zun-app://app";

struct PageAsset {
  std::string_view mime;
  std::string_view bytes;  // must outlive the process's use of it (static data)
};

using AssetSource = std::function<std::optional<PageAsset>(std::string_view path)>;

// Bytes of the file the page names by `path`, from `offset`, at most `length`
// of them; throws when the page may not read it. An upload's slices go to the
// page's fetch() as bytes: through the bridge each would arrive as two fresh
// strings of base64 (the reply and its parsed member) for the page to
// collect, and at upload speed that garbage sets the web process's size.
using FileSliceSource = std::function<Bytes(std::string_view path, std::uint64_t offset, std::uint64_t length)>;

// "zun-app://app/@file-slice?path=<escaped>&offset=<n>&length=<n>", answered
// only to a request carrying kFileSliceHeader: an element's address (a picture
// an agent names) cannot set a header, so only the page's own script reads.
inline constexpr std::string_view kFileSlicePath = "/@file-slice";
inline constexpr std::string_view kFileSliceHeader = "X-Zun-File-Slice";

// A slice the page writes: its bytes go to `path` at `offset`; `truncate`
// starts a new version of the file, `more` says further slices of it follow.
struct FileWriteRequest {
  std::string path;
  std::uint64_t offset = 0;
  bool truncate = false;
  bool more = false;
};

// Where the page's writes go: `write` answers the count written and throws
// when the page may not write there (or more than `most_bytes`). It runs on a
// worker thread: a picture's slice is megabytes, and the main thread holds
// the window's keys. A body is read to at most `most_bytes` and one more, so
// one that is too long is refused by `write` without being read whole.
struct FileWriteSink {
  std::size_t most_bytes = 0;
  std::function<std::uint64_t(const FileWriteRequest& request, std::span<const std::uint8_t> data)> write;
};

// A PUT of the slice's bytes to
// "zun-app://app/@file-write?path=<escaped>&offset=<n>&truncate=<true|false>&more=<true|false>",
// carrying kFileSliceHeader as a read does; answered with the count as JSON,
// or status 400 and the refusal's words. Through the bridge the bytes would
// be base64 inside JSON, encoded and parsed on both sides.
inline constexpr std::string_view kFileWritePath = "/@file-write";

// A query's parameters, decoded.
using PageQuery = std::map<std::string, std::string, std::less<>>;

// An address of the program's own under the scheme, reached only by the
// page's script (kFileSliceHeader), answered on a worker thread: a GET when
// `most_body_bytes` is 0, else a PUT whose body is read to at most that. The
// answer's bytes go to the page as they are (null: not found); a throw is
// answered with status 400 and its words.
struct PageEndpoint {
  std::string path;
  std::size_t most_body_bytes = 0;
  std::function<GBytes*(const PageQuery& query, const Bytes& body)> answer;
};

// The built page compiled into the program.
AssetSource embedded_page_assets();

// "index.html?window=x" -> "zun-app://app/index.html?window=x"
std::string page_url(std::string_view relative);

// True for every address of our page (any path, query or fragment).
bool is_page_uri(std::string_view uri);

// Registers the scheme on `context` as secure and CORS-enabled. Without
// `slices` the slice address is not found, nor without `writes.write` the
// write address.
void register_page_scheme(WebKitWebContext* context, AssetSource assets, std::string csp,
                          FileSliceSource slices = nullptr, FileWriteSink writes = {},
                          std::vector<PageEndpoint> endpoints = {});

}  // namespace zun
