#include "screenshot/tool_runner.hpp"

#include <glib.h>
#include <sys/wait.h>

#include <memory>

namespace zun::screenshot {
namespace {

struct StrvFree {
  void operator()(gchar** strv) const { g_strfreev(strv); }
};
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};

}  // namespace

ToolOutcome ToolRunner::run(const std::vector<std::string>& argv, bool capture_output) const {
  std::vector<gchar*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<gchar*>(arg.c_str()));
  args.push_back(nullptr);
  const std::unique_ptr<gchar*, StrvFree> environment(
      g_environ_setenv(g_get_environ(), "PATH", search_path_.c_str(), TRUE));

  // The program is looked up in the given PATH only; standard output goes to
  // us or nowhere, never into the core's own output.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP |
                                              (capture_output ? 0 : G_SPAWN_STDOUT_TO_DEV_NULL));
  gchar* raw_output = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  const gboolean spawned = g_spawn_sync(nullptr, args.data(), environment.get(), flags, nullptr, nullptr,
                                        capture_output ? &raw_output : nullptr, nullptr, &wait_status, &error);
  const std::unique_ptr<gchar, GFree> output(raw_output);
  if (!spawned) {
    g_clear_error(&error);
    return {};
  }
  ToolOutcome outcome;
  outcome.started = true;
  outcome.succeeded = WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
  if (output) outcome.output = output.get();
  return outcome;
}

}  // namespace zun::screenshot
