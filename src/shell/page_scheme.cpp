/*
 * Answers the page's requests under its own scheme. serve runs on the main thread and chooses by
 * path: a file slice, a file write, an endpoint, or else an asset. Slices and assets are answered
 * on the spot. Writes and endpoint answers go through a GTask: a job carries the input to a worker
 * thread, the worker leaves its result in the same job, and a done callback answers the request
 * back on the main thread. The sources and callbacks live in one state object that is handed to
 * the web context at registration.
 */
#include "shell/page_scheme.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>

#include "common/error.hpp"
#include "shell/asset_table.hpp"
#include "shell/gobject_ptr.hpp"

namespace zun {
namespace {

// What serve needs for each request; the web context owns it and frees it through destroy_state.
// Running endpoint jobs point into `endpoints`, so the vector must not change after registration.
struct SchemeState {
  AssetSource assets;
  std::string csp;
  FileSliceSource slices;
  FileWriteSink writes;
  std::vector<PageEndpoint> endpoints;
};

// Ends the request with an error instead of a response, so the page gets no status, headers or
// body to read.
void finish_not_found(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Answers with `body`, which the response's stream owns from here on; takes `headers`.
void finish_with(WebKitURISchemeRequest* request, guint status, std::string_view mime, Bytes body,
                 SoupMessageHeaders* headers) {
  // The bytes move to the heap because the stream may still be read after this function has
  // returned; the GBytes points at them without a copy.
  auto owned = std::make_unique<Bytes>(std::move(body));
  const auto size = static_cast<gint64>(owned->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer held) { std::unique_ptr<Bytes>(static_cast<Bytes*>(held)); },
      owned.get());
  owned.release();  // the GBytes frees it
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference, so dropping ours leaves the bytes alive until the stream
  // is gone.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  // A string_view need not end in a zero byte, which the C calls below require.
  const std::string content_type(mime);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

using QueryParams = PageQuery;

// The query's parameters, decoded; none when the address cannot be parsed.
std::optional<QueryParams> query_params(const char* uri) {
  // The query stays encoded here so that an escaped separator is not mistaken for a real one:
  // "path=a%26b" must be split first and decoded after, giving "a&b".
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (parsed == nullptr) return std::nullopt;
  const char* query = g_uri_get_query(parsed);
  GHashTable* table = query == nullptr ? nullptr : g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
  g_uri_unref(parsed);
  // An address without a query ends here too, so a slice, write or endpoint request without one is
  // refused.
  if (table == nullptr) return std::nullopt;
  QueryParams params;
  GHashTableIter each;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&each, table);
  while (g_hash_table_iter_next(&each, &key, &value)) {
    // Copies both strings, since the table that owns them is released below.
    params.emplace(static_cast<const char*>(key), static_cast<const char*>(value));
  }
  g_hash_table_unref(table);
  return params;
}

// Null when the parameter is absent; a parameter with an empty value gives a pointer to an empty
// string. The pointer reaches into `params` and is valid only as long as that map.
const std::string* param(const QueryParams& params, std::string_view name) {
  const auto found = params.find(name);
  return found == params.end() ? nullptr : &found->second;
}

// Accepts plain decimal digits only: "12" gives 12, while "", "-1", "+1", " 1", "12x" and anything
// above the 64-bit range give nothing.
std::optional<std::uint64_t> whole_number(const std::string* text) {
  if (text == nullptr || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops without an error at the first character that is no digit, so the end has to
  // be checked as well.
  if (failure != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Only the exact words count; "1", "TRUE" or a missing parameter gives nothing, and the request is
// refused instead of falling back to a default.
std::optional<bool> flag(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  if (*text == "true") return true;
  if (*text == "false") return false;
  return std::nullopt;
}

// Parsed but not checked against any file: whether the path and range may be read is for the slice
// source to decide.
struct SliceRequest {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

std::optional<SliceRequest> slice_request(const char* uri) {
  const auto params = query_params(uri);
  if (!params) return std::nullopt;
  const std::string* path = param(*params, "path");
  const auto offset = whole_number(param(*params, "offset"));
  const auto length = whole_number(param(*params, "length"));
  if (path == nullptr || !offset || !length) return std::nullopt;
  return SliceRequest{*path, *offset, *length};
}

// All four parameters are required, so a write that leaves out `truncate` or `more` is refused and
// never guessed at.
std::optional<FileWriteRequest> write_request(const char* uri) {
  const auto params = query_params(uri);
  if (!params) return std::nullopt;
  const std::string* path = param(*params, "path");
  const auto offset = whole_number(param(*params, "offset"));
  const auto truncate = flag(param(*params, "truncate"));
  const auto more = flag(param(*params, "more"));
  if (path == nullptr || !offset || !truncate || !more) return std::nullopt;
  return FileWriteRequest{.path = *path, .offset = *offset, .truncate = *truncate, .more = *more};
}

// Only the page's own script can set the header; an element's address cannot.
bool from_page_script(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request);
  // Only the header's presence counts, not its value. The temporary string supplies the ending
  // zero byte.
  return sent != nullptr && soup_message_headers_get_one(sent, std::string(kFileSliceHeader).c_str()) != nullptr;
}

// What a file's slice is answered with: never kept by the engine's caches,
// which would only hold a copy of it.
SoupMessageHeaders* uncached_headers() {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  return headers;
}

// Status 400 with the words a refused command answers with.
void finish_refused(WebKitURISchemeRequest* request, std::string_view words) {
  // A real response, unlike finish_not_found, so the page's script can read the words from the
  // body.
  finish_with(request, 400, "text/plain; charset=utf-8", Bytes(words.begin(), words.end()), uncached_headers());
}

// Runs the source directly on the main thread, so the window waits while the slice is read.
void serve_slice(WebKitURISchemeRequest* request, const FileSliceSource& slices) {
  if (!from_page_script(request)) return finish_not_found(request);
  const auto slice = slice_request(webkit_uri_scheme_request_get_uri(request));
  if (!slice) return finish_refused(request, "invalid file slice request");
  Bytes body;
  try {
    body = slices(slice->path, slice->offset, slice->length);
  } catch (const std::exception& failure) {
    // The words a refused read_file_chunk answers with.
    return finish_refused(request, error_text(failure));
  }
  finish_with(request, 200, "application/octet-stream", std::move(body), uncached_headers());
}

// The body, read to at most `most` bytes and one more: enough to tell one
// that is too long, never the whole of it.
Bytes read_bounded(GInputStream* body, std::size_t most) {
  // The buffer grows by at most this much per round, so a short body never costs the memory of the
  // full limit.
  constexpr std::size_t kBlock = 256 * 1024;
  Bytes bytes;
  if (body == nullptr) return bytes;  // an empty body has no stream
  for (;;) {
    // With `most` at 300 KiB the rounds ask for 256 KiB, then 44 KiB and one byte, then 0. A
    // result of most + 1 bytes therefore means the body was too long.
    const std::size_t want = std::min(kBlock, most + 1 - bytes.size());
    if (want == 0) return bytes;
    const std::size_t start = bytes.size();
    bytes.resize(start + want);
    gsize got = 0;
    GErrorOut error;
    // Blocks until `want` bytes have arrived, the stream ends or an error occurs, so a shorter
    // count without an error means the end of the body.
    g_input_stream_read_all(body, bytes.data() + start, want, &got, nullptr, error.out());
    bytes.resize(start + got);
    if (error) throw Error("the request's body could not be read: " + error.message());
    if (got < want) return bytes;
  }
}

// A write under way on a worker thread; the request itself stays with the
// main thread, which alone may answer it.
struct WriteJob {
  // A copy of the sink, so the worker does not depend on the registered state.
  FileWriteSink sink;
  FileWriteRequest write;
  GObjectPtr<GInputStream> body;
  // The worker writes `status` and `answer` before it returns the task, and the main thread reads
  // them only afterwards, so they need no lock. The answer is the count on 200, otherwise the
  // refusal's words.
  guint status = 200;
  std::string answer;
};

void write_in_thread(GTask* task, gpointer, gpointer job_pointer, GCancellable*) {
  auto* job = static_cast<WriteJob*>(job_pointer);
  try {
    const Bytes data = read_bounded(job->body.get(), job->sink.most_bytes);
    // A bare decimal number is already valid JSON.
    job->answer = std::to_string(job->sink.write(job->write, data));
  } catch (const std::exception& failure) {
    // The words a refused write_file_chunk answers with.
    job->status = 400;
    job->answer = error_text(failure);
  }
  job->body.reset();
  // TRUE even for a refusal, because the outcome travels in the job. The job must not be touched
  // after this call, since the main thread may be reading or freeing it.
  g_task_return_boolean(task, TRUE);
}

// Back on the main thread: the request is answered.
void write_done(GObject*, GAsyncResult* result, gpointer request_pointer) {
  // Takes over the reference that serve_write added, so it is released on every way out.
  const GObjectPtr<WebKitURISchemeRequest> request(static_cast<WebKitURISchemeRequest*>(request_pointer));
  const auto* job = static_cast<const WriteJob*>(g_task_get_task_data(G_TASK(result)));
  if (job->status != 200) return finish_refused(request.get(), job->answer);
  finish_with(request.get(), 200, "application/json", Bytes(job->answer.begin(), job->answer.end()),
              uncached_headers());
}

void serve_write(WebKitURISchemeRequest* request, const FileWriteSink& writes) {
  if (!from_page_script(request)) return finish_not_found(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto write = write_request(webkit_uri_scheme_request_get_uri(request));
  if (method == nullptr || std::string_view(method) != "PUT" || !write) {
    return finish_refused(request, "invalid file write request");
  }
  // Null when the request has no body, which read_bounded turns into empty data.
  GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  auto job = std::make_unique<WriteJob>(WriteJob{.sink = writes, .write = std::move(*write), .body = std::move(body)});
  // The callback runs in the main context the task was created in, which is what brings write_done
  // back to this thread. The extra reference keeps the request alive until then.
  GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, write_done, g_object_ref(request)));
  // The task owns the job from here and deletes it when the task itself is freed.
  g_task_set_task_data(task.get(), job.release(),
                       [](gpointer held) { std::unique_ptr<WriteJob>(static_cast<WriteJob*>(held)); });
  g_task_run_in_thread(task.get(), write_in_thread);
}

// An endpoint's answer under way on a worker thread, as a write's is.
struct EndpointJob {
  // Points into the registered state's vector, not at a copy.
  const PageEndpoint* endpoint;
  PageQuery query;
  GObjectPtr<GInputStream> body;
  // Null with `refused` unset means the endpoint found nothing; that is answered as not found, not
  // as status 400.
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> answer{nullptr, &g_bytes_unref};
  bool refused = false;
  std::string words;
};

void endpoint_in_thread(GTask* task, gpointer, gpointer job_pointer, GCancellable*) {
  auto* job = static_cast<EndpointJob*>(job_pointer);
  try {
    const Bytes body = job->endpoint->most_body_bytes == 0 ? Bytes{}
                                                           : read_bounded(job->body.get(), job->endpoint->most_body_bytes);
    // Unlike a write, the limit is enforced here, before the endpoint sees the body. With a limit
    // of 10, ten bytes pass and an eleventh, the last one read, causes the refusal.
    if (body.size() > job->endpoint->most_body_bytes) throw Error("the request's body is too long");
    // Takes ownership of the returned GBytes, so an endpoint must hand over a reference of its
    // own.
    job->answer.reset(job->endpoint->answer(job->query, body));
  } catch (const std::exception& failure) {
    job->refused = true;
    job->words = error_text(failure);
  }
  job->body.reset();
  g_task_return_boolean(task, TRUE);
}

void endpoint_done(GObject*, GAsyncResult* result, gpointer request_pointer) {
  const GObjectPtr<WebKitURISchemeRequest> request(static_cast<WebKitURISchemeRequest*>(request_pointer));
  auto* job = static_cast<EndpointJob*>(g_task_get_task_data(G_TASK(result)));
  if (job->refused) return finish_refused(request.get(), job->words);
  if (job->answer == nullptr) return finish_not_found(request.get());
  const auto size = static_cast<gint64>(g_bytes_get_size(job->answer.get()));
  // The stream keeps its own reference to the bytes, so nothing is copied and the job may be freed
  // while the page still reads.
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(job->answer.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  SoupMessageHeaders* headers = uncached_headers();
  soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request.get(), response.get());
}

void serve_endpoint(WebKitURISchemeRequest* request, const PageEndpoint& endpoint) {
  if (!from_page_script(request)) return finish_not_found(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view wanted = endpoint.most_body_bytes == 0 ? "GET" : "PUT";
  auto query = query_params(webkit_uri_scheme_request_get_uri(request));
  if (method == nullptr || std::string_view(method) != wanted || !query) return finish_refused(request, "invalid request");
  auto job = std::make_unique<EndpointJob>();
  job->endpoint = &endpoint;
  job->query = std::move(*query);
  if (endpoint.most_body_bytes > 0) job->body.reset(webkit_uri_scheme_request_get_http_body(request));
  GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, endpoint_done, g_object_ref(request)));
  g_task_set_task_data(task.get(), job.release(),
                       [](gpointer held) { std::unique_ptr<EndpointJob>(static_cast<EndpointJob*>(held)); });
  g_task_run_in_thread(task.get(), endpoint_in_thread);
}

void serve(WebKitURISchemeRequest* request, gpointer state_pointer) {
  const auto* state = static_cast<const SchemeState*>(state_pointer);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_page_uri(uri)) return finish_not_found(request);
  std::string path = webkit_uri_scheme_request_get_path(request);
  // When the slice source or write sink is not set, its path falls through to the endpoints and
  // assets.
  if (path == kFileSlicePath && state->slices) return serve_slice(request, state->slices);
  if (path == kFileWritePath && state->writes.write) return serve_write(request, state->writes);
  // Endpoints match by exact path and come before assets, so one hides an asset of the same path;
  // the first match wins.
  for (const PageEndpoint& endpoint : state->endpoints) {
    if (path == endpoint.path) return serve_endpoint(request, endpoint);
  }
  if (path.empty() || path == "/") path = "/index.html";
  const auto asset = state->assets(path);
  if (!asset) return finish_not_found(request);

  // No copy and no free function: the stream reads the asset's memory in place, which is why that
  // memory must be static.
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
  // Compared by prefix so that a type with a charset, such as "text/html; charset=utf-8", gets the
  // policy too.
  if (mime.starts_with("text/html")) soup_message_headers_append(headers, "Content-Security-Policy", state->csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The temporary unique_ptr deletes the state as the statement ends.
void destroy_state(gpointer state) { std::unique_ptr<SchemeState>(static_cast<SchemeState*>(state)); }

}  // namespace

AssetSource embedded_page_assets() {
  return [](std::string_view path) -> std::optional<PageAsset> {
    const AssetEntry* entry = find_asset(path);
    if (!entry) return std::nullopt;
    return PageAsset{entry->mime, entry->bytes()};
  };
}

// Adds the slash only when it is missing, so "a" and "/a" give the same address. Nothing is
// escaped; the caller passes a ready path and query.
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

void register_page_scheme(WebKitWebContext* context, AssetSource assets, std::string csp, FileSliceSource slices,
                          FileWriteSink writes, std::vector<PageEndpoint> endpoints) {
  auto state = std::make_unique<SchemeState>(SchemeState{std::move(assets), std::move(csp), std::move(slices),
                                                         std::move(writes), std::move(endpoints)});
  const std::string scheme(kPageScheme);
  // Ownership passes to the context, which calls destroy_state once it no longer needs the state.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, state.release(), destroy_state);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace zun
