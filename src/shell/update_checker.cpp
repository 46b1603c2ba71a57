#include "shell/update_checker.hpp"

#include <libsoup/soup.h>

#include <memory>

#include "common/error.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/update_manifest.hpp"

namespace zun {
namespace {

struct Check {
  GObjectPtr<SoupSession> session;
  GObjectPtr<SoupMessage> message;
  std::string current_version;
  CommandReply reply;
};

void on_read(GObject* source, GAsyncResult* result, gpointer check_pointer) {
  std::unique_ptr<Check> check(static_cast<Check*>(check_pointer));
  GErrorOut error;
  GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, error.out());
  if (!body) return check->reply(CommandOutcome::failure(error.message()));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
  const std::string text(data ? data : "", size);
  g_bytes_unref(body);
  const guint status = soup_message_get_status(check->message.get());
  if (status == SOUP_STATUS_NO_CONTENT) return check->reply(CommandOutcome::ok("null"));
  if (status != SOUP_STATUS_OK) {
    return check->reply(CommandOutcome::failure("the update server answered with status " + std::to_string(status)));
  }
  try {
    check->reply(CommandOutcome::ok(dump_json(update_from_manifest(text, check->current_version, update_target()))));
  } catch (const std::exception& failure) {
    check->reply(CommandOutcome::failure(error_text(failure)));
  }
}

}  // namespace

void check_for_update(std::string endpoint, std::string current_version, CommandReply reply) {
  if (!endpoint.starts_with("https://")) return reply(CommandOutcome::failure("the update address must use https"));
  auto check = std::make_unique<Check>();
  check->session.reset(soup_session_new_with_options("timeout", 30u, nullptr));
  check->message.reset(soup_message_new("GET", endpoint.c_str()));
  if (!check->message) return reply(CommandOutcome::failure("invalid update address"));
  check->current_version = std::move(current_version);
  check->reply = std::move(reply);
  SoupSession* session = check->session.get();
  SoupMessage* message = check->message.get();
  soup_session_send_and_read_async(session, message, G_PRIORITY_DEFAULT, nullptr, on_read, check.release());
}

}  // namespace zun
