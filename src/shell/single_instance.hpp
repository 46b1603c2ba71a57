#pragma once
// One running instance per user session: the first takes a name on the D-Bus
// session bus; a later launch hands its arguments and working directory to it.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/gobject_ptr.hpp"

namespace zun {

using SecondLaunch = std::function<void(std::vector<std::string> argv, std::string cwd)>;

class SingleInstance {
 public:
  enum class Outcome {
    primary,      // this process serves the name; second launches reach `on_second_launch`
    handed_over,  // another instance took the arguments; this process should exit 0
    separate,     // no usable session bus, or the name is held by a process that does not
                  // take launches: run as an independent instance
  };

  // A hand-over that fails (the first instance died, hangs, or the name is
  // not ours) takes the name when it is free, else runs separately. Throws
  // zun::Error only when the bus object cannot be set up.
  static std::unique_ptr<SingleInstance> claim(const std::string& identifier, const std::vector<std::string>& argv,
                                               SecondLaunch on_second_launch, Outcome& outcome);
  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  GObjectPtr<GDBusConnection> connection_;
  guint registration_ = 0;
  SecondLaunch on_second_launch_;
};

}  // namespace zun
