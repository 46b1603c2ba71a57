#include "shell/startup_probe.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zun {
namespace {

constexpr const char* kHandler = "zunStartupProbe";
constexpr std::array<std::string_view, 3> kMarks = {"script", "render", "frame"};

// Runs at document start, before any script of the page. The root's first
// child is the page's first render whatever the root component draws; the
// task after the next animation frame runs once that frame is finished.
constexpr const char* kScript = R"JS((() => {
  const post = (mark) => window.webkit.messageHandlers.zunStartupProbe.postMessage(mark);
  post("script");
  const observer = new MutationObserver(() => {
    if (!document.getElementById("root")?.firstChild) return;
    observer.disconnect();
    post("render");
    requestAnimationFrame(() => setTimeout(() => post("frame"), 0));
  });
  observer.observe(document, { childList: true, subtree: true });
})();)JS";

void on_mark(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  for (const std::string_view mark : kMarks) {
    if (mark == text) {
      std::printf("startup-probe %s\n", text);
      std::fflush(stdout);
    }
  }
  g_free(text);
}

}  // namespace

bool startup_probe_requested() {
  const char* value = std::getenv("ZUN_STARTUP_PROBE");
  return value != nullptr && std::string_view(value) == "1";
}

void attach_startup_probe(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler(content, kHandler);
  g_signal_connect(content, "script-message-received::zunStartupProbe", G_CALLBACK(on_mark), nullptr);
  // Added once, for the view's life: a document-start script taken out and
  // put back when a load starts misses, now and then, the document that
  // load creates, as the web process may build it between the two.
  WebKitUserScript* script = webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace zun
