/*
 * Filters link texts by scheme, then by host, and passes on the form GLib writes back rather than
 * the raw input. deep and link_argument both go through parse_zun_url, but link_argument checks
 * only the scheme, so its result may still be refused by deep.
 */
#include "deep_link/deep_link.hpp"

#include <glib.h>

#include "common/json.hpp"
#include "windows/windows.hpp"

namespace zun {

std::optional<std::string> parse_zun_url(std::string_view text) {
  const std::string owned(text);
  if (!g_utf8_validate(owned.c_str(), static_cast<gssize>(owned.size()), nullptr)) return std::nullopt;
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::nullopt;
  std::optional<std::string> written;
  if (g_ascii_strcasecmp(g_uri_get_scheme(uri), "zun") == 0) {
    gchar* text_form = g_uri_to_string(uri);
    // Copied into the string before GLib's buffer is freed.
    written = text_form;
    g_free(text_form);
  }
  g_uri_unref(uri);
  return written;
}

std::optional<std::string> accepted_pairing_link(std::string_view text) {
  const auto written = parse_zun_url(text);
  if (!written) return std::nullopt;
  GUri* uri = g_uri_parse(written->c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::nullopt;
  const char* host = g_uri_get_host(uri);
  // Letter case counts: the host of a non-web scheme is kept as written.
  const bool pairing = host && (std::string_view(host) == "pair" || std::string_view(host) == "connect");
  // host points into uri, so the comparison has to come before this release.
  g_uri_unref(uri);
  if (!pairing) return std::nullopt;
  return written;
}

void deep(AppHandle& app, std::string_view url) {
  const auto link = accepted_pairing_link(url);
  if (!link) return;
  // A window that cannot be raised does not stop the link from being sent.
  try {
    show_main_window(app);
  } catch (const std::exception&) {
  }
  app.emit_when_listening(kMainWindow, kDeepLinkEvent, dump_json(Json(*link)));
}

std::optional<std::string> link_argument(const std::vector<std::string>& argv) {
  // argv includes the program name, so two entries mean exactly one argument.
  if (argv.size() != 2) return std::nullopt;
  return parse_zun_url(argv[1]);
}

}  // namespace zun
