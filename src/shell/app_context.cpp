/*
 * Gathers the settings, policy and page assets into one context, and offers a helper that runs
 * work on a thread with a chosen stack size.
 */
#include "shell/app_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/error.hpp"

namespace zun {

// Checks at start that both windows are configured and that the asset source can deliver the page,
// so a gap shows up here as an Error.
ApplicationContext build_application_context(AssetSource assets) {
  ApplicationContext context{&kApplicationSettings, kUiAccessPolicy, std::move(assets)};
  for (const char* label : {"main", "quick-launcher"}) {
    if (!find_window_config(label)) throw Error(std::string("the configuration has no window ") + label);
  }
  if (!context.assets || !context.assets("/index.html")) throw Error("the embedded page has no /index.html");
  return context;
}

void run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  const int failure = pthread_create(
      &thread, &attributes,
      [](void* job) -> void* {
        (*static_cast<const std::function<void()>*>(job))();
        return nullptr;
      },
      const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (failure != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(failure));
    std::exit(101);
  }
  pthread_join(thread, nullptr);
}

}  // namespace zun
