#pragma once
// A failure in the core is its display text. Bodies throw `Error` (or any
// std::exception); the command boundary catches it and answers the text.
#include <stdexcept>
#include <string>

namespace zun {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one conversion from a caught failure to the text the page sees.
std::string error_text(const std::exception& failure);

}  // namespace zun
