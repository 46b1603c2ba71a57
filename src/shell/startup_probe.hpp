#pragma once
// Start-up marks for the start-up benchmark, which reads them from outside:
// the page's first script, the first render into its root element and the
// first frame after that render, each written to standard output as one line
// "startup-probe script|render|frame". Off unless ZUN_STARTUP_PROBE=1, so a
// normal start neither injects the script nor registers its handler.
#include <webkit2/webkit2.h>

namespace zun {

bool startup_probe_requested();

// Marks every document the view loads. Call after the view's other
// load-changed handlers are connected: a handler that removes all user
// scripts when a load starts must run before this one adds its script back.
void attach_startup_probe(WebKitWebView* view);

}  // namespace zun
