#pragma once
// Running work on the main (event-loop) thread, in the order it was posted.
#include <functional>

namespace zun {

// Safe from any thread; never waits for the work to run.
void post_to_main_thread(std::function<void()> work);

// The same through a queue of its own for the page's calls: work posted above
// may run a dialog (a nested main loop) that holds that queue back until it
// closes, and the page's calls, a file being written meanwhile, must go on.
void post_page_call_to_main_thread(std::function<void()> work);

}  // namespace zun
