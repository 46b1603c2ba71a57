#include "shell/page_scheme.hpp"

#include <libsoup/soup.h>

#include <memory>

#include "shell/asset_table.hpp"
#include "shell/gobject_ptr.hpp"

namespace zun {
namespace {

struct SchemeState {
  AssetSource assets;
  std::string csp;
};

void finish_not_found(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer state_pointer) {
  const auto* state = static_cast<const SchemeState*>(state_pointer);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_page_uri(uri)) return finish_not_found(request);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const auto asset = state->assets(path);
  if (!asset) return finish_not_found(request);

  GObjectPtr<GInputStream> stream(
      g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->bytes.size())));
  const std::string mime(asset->mime);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  // fetch() reads Content-Type from the headers, not from the response's type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  if (mime.starts_with("text/html")) soup_message_headers_append(headers, "Content-Security-Policy", state->csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void destroy_state(gpointer state) { std::unique_ptr<SchemeState>(static_cast<SchemeState*>(state)); }

}  // namespace

AssetSource embedded_page_assets() {
  return [](std::string_view path) -> std::optional<PageAsset> {
    const AssetEntry* entry = find_asset(path);
    if (!entry) return std::nullopt;
    return PageAsset{entry->mime, entry->bytes()};
  };
}

std::string page_url(std::string_view relative) {
  std::string url(kPageOrigin);
  if (!relative.starts_with('/')) url += '/';
  url += relative;
  return url;
}

bool is_page_uri(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

void register_page_scheme(WebKitWebContext* context, AssetSource assets, std::string csp) {
  auto state = std::make_unique<SchemeState>(SchemeState{std::move(assets), std::move(csp)});
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, state.release(), destroy_state);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace zun
