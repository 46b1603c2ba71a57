/*
 * Fetches the update manifest over HTTPS without blocking the main loop and turns it into one
 * reply. A check object passes from callback to callback: the request is sent, redirects start it
 * again with a new address, and the body is read slice by slice until the stream ends. The text is
 * then compared with the current version. Failures on the way are mapped to fixed sentences, and
 * one timer covers the whole chain by cancelling whichever call is pending.
 */
#include "shell/update_checker.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "common/error.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/update_manifest.hpp"

namespace zun {
namespace {

constexpr std::size_t kReadSlice = 64 * 1024;

constexpr const char* kNotHttps = "the update address must use https";
constexpr const char* kBadAddress = "invalid update address";
constexpr const char* kRedirectNotHttps = "the update server redirected to an address that is not https";
constexpr const char* kTooManyRedirects = "the update server redirected too many times";
constexpr const char* kTooSlow = "the update server did not answer in time";
constexpr const char* kTooLarge = "the update manifest is too large";
constexpr const char* kUnreachable = "the update server could not be reached";
constexpr const char* kUntrusted = "the update server's certificate is not trusted";
constexpr const char* kUnreadable = "the update server's answer does not read";
constexpr const char* kManifestUnreadable = "the update manifest does not read";
// Must match the start of the message update_from_manifest() throws for a missing target:
// on_read() recognises that error by this prefix.
constexpr std::string_view kNoPackage = "the update manifest has no package for ";

bool is_https(GUri* uri) { return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0; }

// One check from the first request to the reply. Each pending asynchronous call
// owns it; the deadline's timer only points at it and goes with it.
class Check {
 public:
  // The limits are copied, because the caller's object may be gone by the time the callbacks run.
  Check(std::string current_version, CommandReply reply, const UpdateCheckLimits& limits)
      : current_version_(std::move(current_version)), reply_(std::move(reply)), limits_(limits) {
    // A socket that stays silent for 30 seconds fails by itself with a timed-out error, which
    // fail_with() words like the deadline. This still bounds a stall when the caller sets a longer
    // deadline.
    session_.reset(soup_session_new_with_options("timeout", 30u, nullptr));
    if (limits.tls_database) soup_session_set_tls_database(session_.get(), limits.tls_database);
    cancellable_.reset(g_cancellable_new());
  }

  ~Check() {
    if (deadline_source_ != 0) g_source_remove(deadline_source_);
  }

  // Runs for the first request and again for each redirect. The timer is set only when none is
  // pending, so a redirect goes on using up the original deadline instead of getting a fresh one.
  static void start(std::unique_ptr<Check> check, GUri* uri) {
    if (check->deadline_source_ == 0) {
      // At least 1 ms: a negative count would otherwise wrap to a huge unsigned delay.
      const auto ms = static_cast<guint>(std::max<long long>(1, check->limits_.deadline.count()));
      check->deadline_source_ = g_timeout_add(ms, on_deadline, check.get());
    }
    check->message_.reset(soup_message_new_from_uri("GET", uri));
    // Redirects are followed here, so that each new address is checked before it is asked.
    soup_message_add_flags(check->message_.get(), SOUP_MESSAGE_NO_REDIRECT);
    // Ownership goes to the pending call through the raw pointer; on_sent() takes it back.
    // Releasing first also keeps the arguments below from reading an emptied unique_ptr.
    Check* raw = check.release();
    soup_session_send_async(raw->session_.get(), raw->message_.get(), G_PRIORITY_DEFAULT, raw->cancellable_.get(),
                            on_sent, raw);
  }

 private:
  static gboolean on_deadline(gpointer pointer) {
    auto* check = static_cast<Check*>(pointer);
    // Cleared because returning G_SOURCE_REMOVE destroys the source; finish() and the destructor
    // must not remove it a second time. The check isn't finished here: cancelling makes the
    // pending call return an error, and its callback replies.
    check->deadline_source_ = 0;
    check->timed_out_ = true;
    g_cancellable_cancel(check->cancellable_.get());
    return G_SOURCE_REMOVE;
  }

  static void on_sent(GObject* source, GAsyncResult* result, gpointer pointer) {
    std::unique_ptr<Check> check(static_cast<Check*>(pointer));
    GError* error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (!stream) return check->fail_with(error);
    check->body_stream_.reset(stream);
    SoupMessage* message = check->message_.get();
    const guint status = soup_message_get_status(message);
    // 304 lies in the redirection range but names no new address, so it falls through to the plain
    // status failure below.
    if (SOUP_STATUS_IS_REDIRECTION(status) && status != SOUP_STATUS_NOT_MODIFIED) return follow(std::move(check));
    // No content means no update is offered, the same null reply as for an up-to-date version.
    if (status == SOUP_STATUS_NO_CONTENT) return check->finish(CommandOutcome::ok("null"));
    if (status != SOUP_STATUS_OK) {
      return check->finish(CommandOutcome::failure("the update server answered with status " + std::to_string(status)));
    }
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    // A declared length over the limit is refused before any of the body is read. Answers without
    // one, such as chunked ones, are caught by the running count in on_read().
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        soup_message_headers_get_content_length(headers) > static_cast<goffset>(check->limits_.max_manifest_bytes)) {
      return check->finish(CommandOutcome::failure(kTooLarge));
    }
    read_more(std::move(check));
  }

  static void follow(std::unique_ptr<Check> check) {
    // Counted before the comparison, so with a limit of 5 the fifth redirect is still followed and
    // the sixth fails.
    if (++check->redirects_ > check->limits_.max_redirects) {
      return check->finish(CommandOutcome::failure(kTooManyRedirects));
    }
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(check->message_.get()), "Location");
    if (!location) return check->finish(CommandOutcome::failure(kUnreadable));
    GUri* next = g_uri_parse_relative(soup_message_get_uri(check->message_.get()), location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!next) return check->finish(CommandOutcome::failure(kUnreadable));
    const bool https = is_https(next);
    if (https) {
      check->body_stream_.reset();
      start(std::move(check), next);
    } else {
      check->finish(CommandOutcome::failure(kRedirectNotHttps));
    }
    g_uri_unref(next);
  }

  static void read_more(std::unique_ptr<Check> check) {
    // One byte past the limit is enough to know the manifest is too large.
    const std::size_t wanted = std::min(kReadSlice, check->limits_.max_manifest_bytes + 1 - check->body_.size());
    Check* raw = check.release();
    g_input_stream_read_bytes_async(raw->body_stream_.get(), wanted, G_PRIORITY_DEFAULT, raw->cancellable_.get(),
                                    on_read, raw);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer pointer) {
    std::unique_ptr<Check> check(static_cast<Check*>(pointer));
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (!bytes) return check->fail_with(error);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (size > 0) check->body_.append(data, size);
    g_bytes_unref(bytes);
    if (check->body_.size() > check->limits_.max_manifest_bytes) {
      return check->finish(CommandOutcome::failure(kTooLarge));
    }
    // An empty read marks the end of the stream; until then the check goes round again.
    if (size > 0) return read_more(std::move(check));
    try {
      check->finish(CommandOutcome::ok(dump_json(update_from_manifest(check->body_, check->current_version_,
                                                                      update_target()))));
    } catch (const std::exception& failure) {
      // Only the missing package says something to the person; the rest would echo the server's text.
      const std::string text = error_text(failure);
      check->finish(CommandOutcome::failure(text.starts_with(kNoPackage) ? text : kManifestUnreadable));
    }
  }

  void fail_with(GError* error) {
    const char* text = kUnreachable;
    // The flag is tested first because a deadline shows up as a cancelled call, not as a timeout.
    // The error is owned here and freed once its kind is known.
    if (timed_out_ || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      text = kTooSlow;
    } else if (error->domain == G_TLS_ERROR) {
      text = kUntrusted;
    } else if (error->domain == SOUP_SESSION_ERROR) {
      text = kUnreadable;
    }
    g_error_free(error);
    finish(CommandOutcome::failure(text));
  }

  void finish(CommandOutcome outcome) {
    // The reply may start another check; this one's timer must not outlive it.
    if (deadline_source_ != 0) g_source_remove(deadline_source_);
    // Zeroed so that the destructor, which runs after the reply, doesn't remove the same source
    // again.
    deadline_source_ = 0;
    reply_(std::move(outcome));
  }

  std::string current_version_;
  CommandReply reply_;
  UpdateCheckLimits limits_;
  GObjectPtr<SoupSession> session_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<SoupMessage> message_;
  GObjectPtr<GInputStream> body_stream_;
  std::string body_;
  int redirects_ = 0;
  guint deadline_source_ = 0;
  bool timed_out_ = false;
};

}  // namespace

// A refused address is answered before this function returns; otherwise the reply comes later from
// the main loop. An http address gives the https message, while https with an empty host gives the
// invalid-address one.
void check_for_update(std::string endpoint, std::string current_version, CommandReply reply,
                      const UpdateCheckLimits& limits) {
  GUri* uri = g_uri_parse(endpoint.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!uri) {
    return reply(CommandOutcome::failure(endpoint.starts_with("https://") ? kBadAddress : kNotHttps));
  }
  const bool https = is_https(uri);
  const bool has_host = g_uri_get_host(uri) && *g_uri_get_host(uri);
  if (!https || !has_host) {
    g_uri_unref(uri);
    return reply(CommandOutcome::failure(https ? kBadAddress : kNotHttps));
  }
  Check::start(std::make_unique<Check>(std::move(current_version), std::move(reply), limits), uri);
  g_uri_unref(uri);
}

}  // namespace zun
