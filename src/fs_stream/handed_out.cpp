#include "fs_stream/handed_out.hpp"

#include <mutex>
#include <set>

namespace zun::fs_stream {
namespace {

struct HandedOut {
  std::mutex mutex;
  std::set<std::string, std::less<>> paths;
};

HandedOut& handed_out() {
  static HandedOut files;
  return files;
}

}  // namespace

void hand_out_file(std::string path_text) {
  auto& files = handed_out();
  const std::lock_guard lock(files.mutex);
  files.paths.insert(std::move(path_text));
}

bool was_handed_out(std::string_view path_text) {
  auto& files = handed_out();
  const std::lock_guard lock(files.mutex);
  return files.paths.contains(path_text);
}

}  // namespace zun::fs_stream
