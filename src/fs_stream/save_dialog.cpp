/*
 * Shows GTK's modal file choosers and brings the answer back to a waiting worker. The AppHandle
 * methods copy their text argument into a closure, post it to the main thread and block on a
 * future; the closure runs the dialog there, and its result or exception completes the promise.
 * The caller must therefore not be the main thread, which could not run a queued closure while it
 * is blocked.
 */
#include "fs_stream/save_dialog.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "common/error.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/open_dialog.hpp"

namespace zun {
namespace fs_stream {
namespace {

// Where a person looks for what they saved: their download folder, or home
// where the desktop names none (or it is gone).
std::filesystem::path save_start_folder() {
  const char* download = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::error_code error;
  // The error_code overload answers false for a folder that cannot be examined instead of
  // throwing, so that case falls through to home as well.
  if (download != nullptr && std::filesystem::is_directory(download, error)) return download;
  return g_get_home_dir();
}

// GTK's own overwrite question has "Replace" as its default answer, so two
// presses of Enter replace whatever file the proposed name happens to hit.
// Ours asks the same, with the default and the focus on keeping the file.
GtkFileChooserConfirmation confirm_overwrite(GtkFileChooser* chooser, gpointer) {
  const GCharPtr chosen(gtk_file_chooser_get_filename(chooser));
  // The display form is valid UTF-8 even when the name on disk is not, as GTK needs for its text.
  // The "?" is duplicated because the pointer frees whichever string it holds.
  const GCharPtr name(chosen ? g_filename_display_basename(chosen.get()) : g_strdup("?"));
  GtkWidget* question = gtk_message_dialog_new(GTK_WINDOW(chooser), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "Файл «%s» уже существует. Заменить его?",
                                               name.get());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question),
                                           "Его содержимое будет потеряно.");
  gtk_dialog_add_button(GTK_DIALOG(question), "_Заменить", GTK_RESPONSE_ACCEPT);
  GtkWidget* keep = gtk_dialog_add_button(GTK_DIALOG(question), "_Не заменять", GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  gtk_widget_grab_focus(keep);
  const gint answer = gtk_dialog_run(GTK_DIALOG(question));
  gtk_widget_destroy(question);
  // Escape or closing the question gives a response other than ACCEPT, so it counts as keeping the
  // file; SELECT_AGAIN leaves the save dialog open for another name.
  return answer == GTK_RESPONSE_ACCEPT ? GTK_FILE_CHOOSER_CONFIRMATION_ACCEPT_FILENAME
                                       : GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN;
}

}  // namespace

std::optional<std::filesystem::path> run_save_dialog(GtkWindow* parent, std::string_view default_name) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Сохранить файл", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Отмена",
                                                  GTK_RESPONSE_CANCEL, "_Сохранить", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Without this flag GTK does not emit "confirm-overwrite", and an existing file would be
  // accepted unasked.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  g_signal_connect(chooser, "confirm-overwrite", G_CALLBACK(confirm_overwrite), nullptr);
  gtk_file_chooser_set_current_folder(chooser, save_start_folder().c_str());
  if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, std::string(default_name).c_str());
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  // Must be read before the dialog is destroyed, as the chooser goes with it. The returned
  // reference is ours and outlives the dialog; any response but ACCEPT leaves it null.
  GObjectPtr<GFile> file(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(chooser) : nullptr);
  gtk_widget_destroy(dialog);
  if (!file) return std::nullopt;
  const GCharPtr path(g_file_get_path(file.get()));
  if (!path) {
    const GCharPtr uri(g_file_get_uri(file.get()));
    throw Error(std::string("the chosen location is not a local path: ") + (uri ? uri.get() : "?"));
  }
  return std::filesystem::path(path.get());
}

std::vector<std::filesystem::path> run_open_dialog(GtkWindow* parent, std::string_view title) {
  GtkWidget* dialog = new_open_dialog(parent, std::string(title).c_str(), true);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::vector<std::filesystem::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* item = files; item != nullptr; item = item->next) {
      // The caller owns both the list and its files: this pointer drops the reference to one file,
      // and g_slist_free below frees just the list nodes.
      const GObjectPtr<GFile> file(static_cast<GFile*>(item->data));
      const GCharPtr path(g_file_get_path(file.get()));
      if (path) chosen.emplace_back(path.get());
    }
    g_slist_free(files);
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace fs_stream

namespace {

// Runs `dialog` on the main thread and blocks the calling worker for its answer.
template <class Answer>
Answer on_main_and_wait(AppHandle& app, std::function<Answer()> dialog) {
  // Shared with the closure, so the promise stays alive while set_value is still finishing, even
  // if the worker has already woken and returned.
  auto answer = std::make_shared<std::promise<Answer>>();
  std::future<Answer> chosen = answer->get_future();
  app.post_to_main([answer, dialog = std::move(dialog)] {
    try {
      answer->set_value(dialog());
    } catch (...) {
      // An exception must not unwind into GTK's C main loop. Stored here, it is rethrown by get()
      // in the worker, such as the error for a location that is not a local path.
      answer->set_exception(std::current_exception());
    }
  });
  return chosen.get();
}

}  // namespace

std::optional<std::filesystem::path> AppHandle::choose_save_path(std::string_view default_name) {
  return on_main_and_wait<std::optional<std::filesystem::path>>(
      *this, [name = std::string(default_name)] { return fs_stream::run_save_dialog(nullptr, name); });
}

std::vector<std::filesystem::path> AppHandle::choose_open_paths(std::string_view title) {
  return on_main_and_wait<std::vector<std::filesystem::path>>(
      *this, [title = std::string(title)] { return fs_stream::run_open_dialog(nullptr, title); });
}

}  // namespace zun
