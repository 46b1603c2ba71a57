#include "shell/page_scheme.hpp"

#include <libsoup/soup.h>

#include <charconv>
#include <memory>
#include <optional>

#include "common/error.hpp"
#include "shell/asset_table.hpp"
#include "shell/gobject_ptr.hpp"

namespace zun {
namespace {

struct SchemeState {
  AssetSource assets;
  std::string csp;
  FileSliceSource slices;
};

void finish_not_found(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Answers with `body`, which the response's stream owns from here on; takes `headers`.
void finish_with(WebKitURISchemeRequest* request, guint status, std::string_view mime, Bytes body,
                 SoupMessageHeaders* headers) {
  auto owned = std::make_unique<Bytes>(std::move(body));
  const auto size = static_cast<gint64>(owned->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer held) { std::unique_ptr<Bytes>(static_cast<Bytes*>(held)); },
      owned.get());
  owned.release();  // the GBytes frees it
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  const std::string content_type(mime);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

struct SliceRequest {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

std::optional<std::uint64_t> whole_number(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  const std::string_view digits(text);
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<SliceRequest> slice_request(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (parsed == nullptr) return std::nullopt;
  const char* query = g_uri_get_query(parsed);
  GHashTable* params = query == nullptr ? nullptr : g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
  g_uri_unref(parsed);
  if (params == nullptr) return std::nullopt;
  const auto* path = static_cast<const char*>(g_hash_table_lookup(params, "path"));
  const auto offset = whole_number(static_cast<const char*>(g_hash_table_lookup(params, "offset")));
  const auto length = whole_number(static_cast<const char*>(g_hash_table_lookup(params, "length")));
  std::optional<SliceRequest> request;
  if (path != nullptr && offset && length) request = SliceRequest{path, *offset, *length};
  g_hash_table_unref(params);
  return request;
}

void serve_slice(WebKitURISchemeRequest* request, const FileSliceSource& slices) {
  SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request);
  if (sent == nullptr || soup_message_headers_get_one(sent, std::string(kFileSliceHeader).c_str()) == nullptr) {
    return finish_not_found(request);
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // A slice is read once; the engine's caches would only hold a copy of it.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  const auto slice = slice_request(webkit_uri_scheme_request_get_uri(request));
  if (!slice) {
    const std::string_view refusal = "invalid file slice request";
    return finish_with(request, 400, "text/plain; charset=utf-8", Bytes(refusal.begin(), refusal.end()), headers);
  }
  Bytes body;
  guint status = 200;
  try {
    body = slices(slice->path, slice->offset, slice->length);
  } catch (const std::exception& failure) {
    // The words a refused read_file_chunk answers with.
    const std::string text = error_text(failure);
    body.assign(text.begin(), text.end());
    status = 400;
  }
  finish_with(request, status, status == 200 ? "application/octet-stream" : "text/plain; charset=utf-8",
              std::move(body), headers);
}

void serve(WebKitURISchemeRequest* request, gpointer state_pointer) {
  const auto* state = static_cast<const SchemeState*>(state_pointer);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_page_uri(uri)) return finish_not_found(request);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == kFileSlicePath && state->slices) return serve_slice(request, state->slices);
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

void register_page_scheme(WebKitWebContext* context, AssetSource assets, std::string csp, FileSliceSource slices) {
  auto state = std::make_unique<SchemeState>(SchemeState{std::move(assets), std::move(csp), std::move(slices)});
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, state.release(), destroy_state);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace zun
