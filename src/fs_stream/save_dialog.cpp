#include "fs_stream/save_dialog.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <string>

#include "commands/app_handle.hpp"
#include "common/error.hpp"

namespace zun {
namespace fs_stream {
namespace {

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace

std::optional<std::filesystem::path> run_save_dialog(GtkWindow* parent, std::string_view default_name) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Отмена",
                                                  GTK_RESPONSE_CANCEL, "_Сохранить", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, std::string(default_name).c_str());
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  std::unique_ptr<GFile, GObjectUnref> file(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(chooser)
                                                                             : nullptr);
  gtk_widget_destroy(dialog);
  if (!file) return std::nullopt;
  const std::unique_ptr<char, GFree> path(g_file_get_path(file.get()));
  if (!path) {
    const std::unique_ptr<char, GFree> uri(g_file_get_uri(file.get()));
    throw Error(std::string("the chosen location is not a local path: ") + (uri ? uri.get() : "?"));
  }
  return std::filesystem::path(path.get());
}

}  // namespace fs_stream

std::optional<std::filesystem::path> AppHandle::choose_save_path(std::string_view default_name) {
  auto answer = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  std::future<std::optional<std::filesystem::path>> chosen = answer->get_future();
  post_to_main([answer, name = std::string(default_name)] {
    try {
      answer->set_value(fs_stream::run_save_dialog(nullptr, name));
    } catch (...) {
      answer->set_exception(std::current_exception());
    }
  });
  return chosen.get();
}

}  // namespace zun
