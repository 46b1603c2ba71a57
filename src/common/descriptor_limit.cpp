/*
 * A failure of either system call is ignored and leaves the limit as it was.
 */
#include "common/descriptor_limit.hpp"

#include <sys/resource.h>

namespace zun {

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace zun
