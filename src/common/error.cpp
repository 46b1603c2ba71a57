/*
 * Copies what() unchanged into a string that outlives the exception.
 */
#include "common/error.hpp"

namespace zun {

std::string error_text(const std::exception& failure) { return failure.what(); }

}  // namespace zun
