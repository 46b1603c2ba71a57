#pragma once
// The page's own scheme: paths looked up in an asset source, served with the
// content security policy on HTML.
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zun {

inline constexpr std::string_view kPageScheme = "zun-app";
inline constexpr std::string_view kPageOrigin = "zun-app://app";

struct PageAsset {
  std::string_view mime;
  std::string_view bytes;  // must outlive the process's use of it (static data)
};

using AssetSource = std::function<std::optional<PageAsset>(std::string_view path)>;

// The built page compiled into the program.
AssetSource embedded_page_assets();

// "index.html?window=x" -> "zun-app://app/index.html?window=x"
std::string page_url(std::string_view relative);

// True for every address of our page (any path, query or fragment).
bool is_page_uri(std::string_view uri);

// Registers the scheme on `context` as secure and CORS-enabled.
void register_page_scheme(WebKitWebContext* context, AssetSource assets, std::string csp);

}  // namespace zun
