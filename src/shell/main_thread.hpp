#pragma once
// Running work on the main (event-loop) thread, in the order it was posted.
#include <functional>

namespace zun {

// Safe from any thread; never waits for the work to run.
void post_to_main_thread(std::function<void()> work);

}  // namespace zun
