#pragma once
// What the shell is built from: the compiled-in configuration, the access
// policy and the page's assets. Built once, on a thread of its own.
#include <cstddef>
#include <functional>
#include <span>

#include "shell/app_config.hpp"
#include "shell/page_scheme.hpp"

namespace zun {

struct ApplicationContext {
  const ApplicationSettings* settings = nullptr;
  std::span<const AccessEntry> policy;
  AssetSource assets;
};

// Throws zun::Error when a part the shell needs is missing.
ApplicationContext build_application_context(AssetSource assets);

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Runs `work` on a new thread with `stack_bytes` of stack and waits for it.
// A thread that cannot be created stops the process.
void run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace zun
