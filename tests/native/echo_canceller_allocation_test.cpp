// The echo canceller runs on the capture thread, where waiting on the
// allocator could starve the device: once made, it must not allocate. This
// program counts every allocation, the libraries' C ones included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "audio/room_echo_canceller.hpp"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Under the address sanitizer the allocator is the sanitizer's own.
#if !defined(__SANITIZE_ADDRESS__)
extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
#endif

namespace zun::audio {
namespace {

TEST(RoomEchoCanceller, AllocatesNothingOnceMade) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "allocations are counted without the address sanitizer";
#endif
  RoomEchoCanceller canceller;
  std::uint32_t state = 3;
  const auto run = [&](std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) {
      state = state * 1664525U + 1013904223U;
      const float played = static_cast<float>(state >> 8) / 16777216.0F - 0.5F;
      canceller.process(0.3F * played, played);
    }
  };
  run(16000);
  counting = true;
  run(16000 * 3);
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  // The count sees what the canceller's libraries allocate.
  counting = true;
  { RoomEchoCanceller another; }
  counting = false;
  EXPECT_GT(allocations.load(), 0);
}

}  // namespace
}  // namespace zun::audio
