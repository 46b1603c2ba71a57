// The floor for the benchmarks: one plain WebKitGTK window that loads a page
// from memory whose one inline script renders into its root element, with the
// same start-up marks as the program. Variants of the page:
//   (none)            one line of text
//   --focused-field   a text field that has the focus (its caret blinks)
//   --rows N          N plain rows of text in a scrolled column, as a chat
// With WEBKIT_INSPECTOR_HTTP_SERVER set the page can be read from outside, as
// the program's is in the benchmarks.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/startup_probe.hpp"

namespace {

constexpr const char* kHead =
    "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
    "html,body{margin:0;height:100%}#root{height:100%;overflow-y:auto}"
    ".row{padding:8px 14px;white-space:pre-wrap}</style></head><body><div id=\"root\"></div><script>";
constexpr const char* kTail = "</script></body></html>";

constexpr const char* kOneLine = "document.getElementById('root').textContent = 'ready';";
constexpr const char* kFocusedField =
    "const field = document.createElement('textarea');"
    "document.getElementById('root').append(field);"
    "field.focus();";
// The same words a benchmark message carries, one element a row.
constexpr const char* kRows =
    "const root = document.getElementById('root');"
    "const rows = document.createDocumentFragment();"
    "for (let n = 0; n < ROWS; n++) {"
    "  const row = document.createElement('div');"
    "  row.className = 'row';"
    "  row.textContent = `Ответ ${n}: готово, вот подробности.\\n- пункт первый\\n- пункт второй`;"
    "  rows.append(row);"
    "}"
    "root.append(rows);"
    "root.scrollTop = root.scrollHeight;";

std::string page_for(int argc, char** argv) {
  std::string script = kOneLine;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--focused-field") {
      script = kFocusedField;
    } else if (arg == "--rows" && i + 1 < argc) {
      script = kRows;
      script.replace(script.find("ROWS"), 4, std::to_string(std::strtol(argv[++i], nullptr, 10)));
    }
  }
  return std::string(kHead) + script + kTail;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new();
  if (std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER") != nullptr) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
  }
  zun::attach_startup_probe(WEBKIT_WEB_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  const std::string page = page_for(argc, argv);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
  gtk_widget_show_all(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}
