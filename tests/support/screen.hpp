#pragma once
// Pictures of the test's X screen for a person to look at.
#include <chrono>
#include <string>

namespace zun::test {

// Waits until the screen has stayed the same for a few reads in a row: the
// software-drawn window reaches the screen a while after the page has its
// frame, later the busier the machine. False when it still changed at the
// deadline (a moving picture never settles).
bool screen_settles(std::chrono::milliseconds deadline);

// Saves `window` ("root": the whole screen) as a picture once the screen has
// settled; nothing is asserted on it.
void save_screen_picture(const std::string& path, const std::string& window = "root");

}  // namespace zun::test
