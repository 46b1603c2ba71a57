#include "fs_stream/commands.hpp"

#include "commands/app_handle.hpp"
#include "common/error.hpp"
#include "fs_stream/chosen_files.hpp"
#include "fs_stream/file_chunks.hpp"
#include "fs_stream/handed_out.hpp"
#include "fs_stream/page_path.hpp"
#include "fs_stream/page_writes.hpp"
#include "fs_stream/save_artifact.hpp"
#include "fs_stream/staged_write.hpp"

namespace zun {

using fs_stream::PageAccess;

void register_fs_stream_commands(CommandTable& table) {
  table.add({"read_file_chunk", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const auto path = args.required<std::string>("path");
               const auto offset = args.required<std::uint64_t>("offset");
               const auto length = args.required<std::uint64_t>("length");
               // The length is refused before the path is even looked at.
               fs_stream::require_chunk_length(length);
               return fs_stream::read_chunk(fs_stream::resolve_page_file(path, injected.app, PageAccess::read), offset, length);
             }});
  table.add({"write_file_chunk", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const auto path = args.required<std::string>("path");
               const auto offset = args.required<std::uint64_t>("offset");
               // A view: the text is megabytes and is only decoded.
               const auto data = args.required<std::string_view>("dataBase64");
               const auto truncate = args.required<bool>("truncate");
               // Further slices of the same new version follow (absent: none).
               const bool more = args.optional<bool>("more").value_or(false);
               // Size and encoding are checked before any folder is created.
               const Bytes bytes = fs_stream::decode_chunk(data);
               return Json(fs_stream::page_writes().write(
                   injected.app, path, {.offset = offset, .data = bytes, .truncate = truncate, .more = more}));
             }});
  table.add({"hash_file_sha256", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const auto path = args.required<std::string>("path");
               const auto digest = fs_stream::hash_file(fs_stream::resolve_page_file(path, injected.app, PageAccess::read));
               return fs_stream::file_hash_record(path, digest);
             }});
  table.add({"save_artifact_file", CommandRun::task, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const auto default_name = args.required<std::string>("defaultName");
               const auto content = args.required<std::string>("contentBase64");
               if (injected.app == nullptr) throw Error("the save dialog is unavailable");
               const auto saved = fs_stream::save_artifact(*injected.app, default_name, content);
               return saved ? Json(*saved) : Json();
             }});
  // The dialog first, the content after: the page writes what it fetches
  // into the chosen file with write_file_chunk, slice by slice.
  table.add({"choose_save_target", CommandRun::task, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const auto default_name = args.required<std::string>("defaultName");
               if (injected.app == nullptr) throw Error("the save dialog is unavailable");
               const auto chosen = fs_stream::choose_save_target(*injected.app, default_name);
               return chosen ? Json(*chosen) : Json();
             }});
  // A rewrite in slices that will not be finished: its unfinished version goes.
  table.add({"discard_file_write", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const auto path = args.required<std::string>("path");
               fs_stream::discard_version(fs_stream::resolve_page_file(path, injected.app, PageAccess::write));
               return Json();
             }});
  // Takes no path from the page: only what the person chose becomes readable.
  table.add({"choose_attachment_files", CommandRun::task, [](const CommandArgs&, const Injected& injected) -> JsonText {
               if (injected.app == nullptr) throw Error("the open dialog is unavailable");
               return fs_stream::choose_attachment_files(*injected.app);
             }});
  // The page uses a file of its own storage (saves it elsewhere, reads it to
  // send): the agent's limit on kept files leaves it alone until let go.
  table.add({"hold_file", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               fs_stream::page_writes().hold(injected.app, args.required<std::string>("path"));
               return Json();
             }});
  // The page no longer uses the file (sent, taken off a message, dropped with
  // a draft, saved): a handed-out path is no longer readable, and a file of
  // its storage is the agent's limit's to take again.
  table.add({"let_go_of_file", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const auto path = args.required<std::string>("path");
               if (path.starts_with('/')) {
                 fs_stream::let_go_of_file(path);
               } else {
                 fs_stream::page_writes().let_go(injected.app, path);
               }
               return Json();
             }});
}

}  // namespace zun
