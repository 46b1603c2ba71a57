#pragma once
// The main window with a paired agent that sends pictures, and the person
// checking that what they type still reaches the agent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/paired_window.hpp"

namespace zun::test {

// Pictures are sent with the paired window's own agent_sends and checked
// with message_reaches_agent; the name says what the tests are about.
class PictureWindow : public PairedWindow {};

}  // namespace zun::test
