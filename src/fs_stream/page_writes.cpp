/*
 * Puts a slice on disk in a fixed order: size check, path lookup that may create folders, then the
 * write. The bytes of a relative path are counted afterwards.
 */
#include "fs_stream/page_writes.hpp"

#include "commands/app_handle.hpp"
#include "common/error.hpp"
#include "fs_stream/file_chunks.hpp"
#include "fs_stream/page_path.hpp"

namespace zun::fs_stream {

std::uint64_t PageWrites::write(const AppHandle* app, std::string_view path, const SliceWrite& slice) {
  if (slice.data.size() > kMaxChunkBytes) throw Error(kChunkTooLarge);
  const PageFile target = resolve_page_file(path, app, PageAccess::write, /*create_parents=*/true);
  // Throws on failure, so a slice that was not written is not counted below.
  write_slice(target, slice);
  // Only relative paths name the agents' kept files; resolving one needed the application.
  if (!path.starts_with('/')) kept_.written(app->data_dir(), path, slice.data.size());
  return slice.data.size();
}

void PageWrites::hold(const AppHandle* app, std::string_view path) {
  // Without an application a relative path is ignored here, whereas write() throws for it.
  if (app == nullptr || path.starts_with('/')) return;
  kept_.hold(app->data_dir(), path);
}

void PageWrites::let_go(const AppHandle* app, std::string_view path) {
  if (app == nullptr || path.starts_with('/')) return;
  kept_.let_go(app->data_dir(), path);
}

PageWrites& page_writes() {
  static PageWrites writes;
  return writes;
}

}  // namespace zun::fs_stream
