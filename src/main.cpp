// Minimal start-up: one window showing the embedded page. The full shell
// (second window, single instance, commands, tray) builds on this entry.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "shell/asset_table.hpp"

namespace {

constexpr const char* kPageScheme = "zun-app";

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const zun::AssetEntry* asset = zun::find_asset(path);
  if (asset == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string_view bytes = asset->bytes();
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes.size()), std::string(asset->mime).c_str());
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("Zun Desktop: failed to initialise GTK\n", stderr);
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_asset, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Zun Desktop");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(kPageScheme) + "://app/index.html").c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
