#pragma once
// The page's own scheme: paths looked up in an asset source, served with the
// content security policy on HTML, and slices of the files the page may read.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The built page compiled into the program.
AssetSource embedded_page_assets();

// "index.html?window=x" -> "zun-app://app/index.html?window=x"
std::string page_url(std::string_view relative);

// True for every address of our page (any path, query or fragment).
bool is_page_uri(std::string_view uri);

// Registers the scheme on `context` as secure and CORS-enabled. Without
// `slices` the slice address is not found.
void register_page_scheme(WebKitWebContext* context, AssetSource assets, std::string csp,
                          FileSliceSource slices = nullptr);

}  // namespace zun
