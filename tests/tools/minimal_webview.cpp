// The floor for the start-up benchmark: one plain WebKitGTK window that loads
// a page from memory whose one inline script renders into its root element,
// with the same start-up marks as the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/startup_probe.hpp"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><div id=\"root\"></div>"
    "<script>document.getElementById('root').textContent = 'ready';</script></body></html>";

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new();
  zun::attach_startup_probe(WEBKIT_WEB_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}
