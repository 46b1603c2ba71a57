#pragma once
// The open dialog every file choice in the program goes through, in the
// program's language whatever the desktop's locale, so that a file input in
// a page and the program's own picker look and read alike.
#include <glib.h>
#include <gtk/gtk.h>

namespace zun {

inline constexpr const char* kOpenFilesTitle = "Выбрать файлы";
inline constexpr const char* kOpenFileTitle = "Выбрать файл";

// A new modal open dialog of local files; the caller runs and destroys it.
inline GtkWidget* new_open_dialog(GtkWindow* parent, const char* title, bool multiple) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Отмена",
                                                  GTK_RESPONSE_CANCEL, "_Открыть", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Without a folder the dialog opens on "Recent", which is empty for most.
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  return dialog;
}

}  // namespace zun
