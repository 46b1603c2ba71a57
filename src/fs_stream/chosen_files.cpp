#include "fs_stream/chosen_files.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "commands/app_handle.hpp"
#include "common/error.hpp"
#include "common/utf8.hpp"
#include "fs_stream/handed_out.hpp"
#include "fs_stream/page_path.hpp"
#include "shell/gobject_ptr.hpp"

namespace zun::fs_stream {
namespace {

// The desktop's guess from the name alone: the file is not read here.
std::string mime_type_of(const std::string& name) {
  const GCharPtr type(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
  const GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  return mime ? mime.get() : "application/octet-stream";
}

// Opens the handed-out file once, inside its held folder, as its upload will;
// throws what the system said when it cannot.
void check_readable(const std::string& path_text) {
  const auto file = handed_out_file(path_text, PageAccess::read);
  if (!file) throw Error("the file was not handed out");
  const UniqueFd opened(::openat(file->folder.get(), file->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.valid()) throw OsError(errno);
}

OrderedJson refused(const std::filesystem::path& chosen_path, const std::exception& failure) {
  OrderedJson file = OrderedJson::object();
  file["name"] = valid_utf8(last_component(chosen_path.string()));
  file["error"] = error_text(failure);
  // The system's name for the reason ("EMFILE"), which the page words in its own language.
  if (const auto* os = dynamic_cast<const OsError*>(&failure)) {
    if (const char* code = ::strerrorname_np(os->code())) file["code"] = code;
  }
  return file;
}

}  // namespace

OrderedJson choose_attachment_files(AppHandle& app) {
  OrderedJson chosen = OrderedJson::array();
  for (const auto& chosen_path : app.choose_open_paths(kOpenDialogTitle)) {
    // The person chose the file a link names: hand out where it really is,
    // since the page's reads refuse any path through a symbolic link.
    std::error_code unresolved;
    const std::filesystem::path path = std::filesystem::canonical(chosen_path, unresolved);
    if (unresolved) {
      chosen.push_back(refused(chosen_path, OsError(unresolved.value())));
      continue;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      chosen.push_back(refused(chosen_path, OsError(errno)));
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      chosen.push_back(refused(chosen_path, OsError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL)));
      continue;
    }
    // A name that is not UTF-8 could not be named back by the page.
    std::string path_text = path.string();
    if (valid_utf8(path_text) != path_text) {
      chosen.push_back(refused(chosen_path, OsError(EILSEQ)));
      continue;
    }
    try {
      // To be sent, so read: a page script may not write into what the person picked.
      hand_out_file(path_text, PageAccess::read);
    } catch (const std::exception& failure) {
      // Its folder went meanwhile, was swapped for a link, or no descriptor was left.
      chosen.push_back(refused(chosen_path, failure));
      continue;
    }
    try {
      check_readable(path_text);
    } catch (const std::exception& failure) {
      let_go_of_file(path_text);
      chosen.push_back(refused(chosen_path, failure));
      continue;
    }
    OrderedJson file = OrderedJson::object();
    file["path"] = path_text;
    // Named as the person chose it, though the bytes come from where the link leads.
    file["name"] = valid_utf8(last_component(chosen_path.string()));
    file["sizeBytes"] = static_cast<std::uint64_t>(info.st_size);
    file["mime"] = mime_type_of(last_component(path_text));
    chosen.push_back(std::move(file));
  }
  return chosen;
}

}  // namespace zun::fs_stream
