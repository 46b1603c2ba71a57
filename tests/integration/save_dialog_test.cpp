// The real GTK save dialog, driven the way a user would: the command's worker
// blocks while the dialog runs on the main thread.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_handle.hpp"
#include "common/base64.hpp"
#include "fs_stream/save_artifact.hpp"
#include "support/temp_folder.hpp"

namespace zun {
namespace {

namespace fs = std::filesystem;

// Uses the default choose_save_path: only the main-thread hand-over is ours.
class GtkAppHandle : public AppHandle {
 public:
  // The save dialog's start folder cannot come from here: both folders point to a path that is not
  // meant to exist, and the tests expect the download folder instead.
  fs::path config_dir() const override { return "/nonexistent"; }
  fs::path data_dir() const override { return "/nonexistent"; }
  void emit_to(std::string_view, std::string_view, std::string) override {}
  void post_to_main(std::function<void()> work) override {
    // The job goes to the heap because g_idle_add carries one pointer and returns before the
    // callback runs, by which time the caller's std::function may be gone.
    auto* owned = new std::function<void()>(std::move(work));  // freed by the idle callback
    // GLib allows this call from another thread. The source joins the default main context, so the
    // job runs in the thread that is inside gtk_main, not in the worker that posted it.
    g_idle_add(
        [](gpointer data) -> gboolean {
          // Taking ownership before the call frees the job on return, after it has run.
          const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(data));
          (*job)();
          // Makes the source run once. Kept in the loop, it would be called again with a pointer
          // that has just been freed.
          return G_SOURCE_REMOVE;
        },
        owned);
  }
};

// What the simulated user does in the dialog.
struct UserScript {
  // Applied when file_name is set; without a name the dialog stays in the folder it opened in.
  fs::path folder;
  // press_enter_twice reads nullopt differently: it leaves the proposed folder and name as they
  // are and accepts them with Enter.
  std::optional<std::string> file_name;  // nullopt: press Cancel
  // Read by drive_dialog alone. press_enter_twice answers with the Enter key, so there the
  // question's focused button decides.
  bool confirm_overwrite = true;
  // Observed:
  std::string proposed_name;
  std::string title;
  std::string start_folder;
  bool saw_overwrite_question = false;
  // 0: the proposal is still being read; 1: the script has had its chance to fill in a name; 2:
  // the dialog has been accepted. press_enter_twice counts on from 2 to time its Escape.
  int stage = 0;
  // Counts the ticks at stage 0 that found no start folder, so that the wait for one ends.
  int ticks = 0;
};

// Returns the first visible toplevel of the type or of a type derived from it, or null. The
// pointer is borrowed: GTK keeps the window, so use it within the same tick.
GtkWindow* visible_window_of_type(GType type) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_WINDOW(item->data);
    }
  }
  // The list belongs to the caller, the windows in it do not, so the nodes alone are freed.
  g_list_free(windows);
  return found;
}

// Copies the dialog's state before the script changes it. GTK defines the current name for
// choosers in save mode, hence the check; an open dialog leaves proposed_name empty. Name and
// folder come back as new strings to free, while the title stays the window's own.
void note_what_is_proposed(UserScript& user, GtkWindow* dialog) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    user.proposed_name = name != nullptr ? name : "";
    g_free(name);
  }
  user.title = gtk_window_get_title(dialog) != nullptr ? gtk_window_get_title(dialog) : "";
  gchar* folder = gtk_file_chooser_get_current_folder(chooser);
  user.start_folder = folder != nullptr ? folder : "";
  g_free(folder);
}

// A timer callback that looks at the screen afresh on each tick and takes at most one step. The
// question is looked for first because the file dialog stays visible behind it and would otherwise
// be found instead.
gboolean drive_dialog(gpointer data) {
  auto* user = static_cast<UserScript*>(data);
  if (GtkWindow* question = visible_window_of_type(GTK_TYPE_MESSAGE_DIALOG)) {
    user->saw_overwrite_question = true;
    // Answers by response id, so the outcome does not depend on which button has the focus.
    gtk_dialog_response(GTK_DIALOG(question), user->confirm_overwrite ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    // The timer has to stay installed on all paths: save_with_user removes it by id, and GLib
    // complains about removing a source that is already gone.
    return G_SOURCE_CONTINUE;
  }
  GtkWindow* dialog = visible_window_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG);
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (user->stage == 0) {
    note_what_is_proposed(*user, dialog);
    // A folder is taken in a little after the dialog shows; "Recent" has none.
    if (user->start_folder.empty() && ++user->ticks < 20) return G_SOURCE_CONTINUE;
    // Cancelling leaves stage at 0, so a dialog still visible on the next tick is simply cancelled
    // again.
    if (!user->file_name) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      return G_SOURCE_CONTINUE;
    }
    gtk_file_chooser_set_current_folder(chooser, user->folder.c_str());
    gtk_file_chooser_set_current_name(chooser, user->file_name->c_str());
    user->stage = 1;
  } else if (user->stage == 1) {
    // One tick later, so the folder change has been taken in.
    user->stage = 2;
    // With stage already at 2, later ticks leave the dialog alone while it stays up behind an
    // overwrite question, and the response is sent once.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  }
  return G_SOURCE_CONTINUE;
}

// A key pressed and let go in `window`, taken as GTK takes the keyboard's:
// by the window's focused widget.
void press_key(GtkWindow* window, guint keyval) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops a reference on the event's window, so the event needs one of its own. The
  // window must be realized by now, or there is no GdkWindow to refer to.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  GdkKeymapKey* codes = nullptr;
  gint count = 0;
  // Finds a physical key that yields this keyval, for handlers that go by the hardware code. With
  // no match the code stays 0, as gdk_event_new left it.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &codes, &count) && count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(codes[0].keycode);
  }
  g_free(codes);
  // GTK 3 expects input events to name their device and warns about one that does not.
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  // The same event becomes the release, with its key code and device unchanged. The reference
  // taken above keeps the GdkWindow object valid even if the press closed the dialog.
  event->key.type = GDK_KEY_RELEASE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// The same person with the keyboard only: Enter in the dialog, Enter on any
// question it asks, and Escape once back in the dialog after a question.
gboolean press_enter_twice(gpointer data) {
  auto* user = static_cast<UserScript*>(data);
  if (GtkWindow* question = visible_window_of_type(GTK_TYPE_MESSAGE_DIALOG)) {
    // The flag is set after the first press, so a question that lingers for several ticks gets one
    // Enter and not a stream of them.
    if (!user->saw_overwrite_question) press_key(question, GDK_KEY_Return);
    user->saw_overwrite_question = true;
    return G_SOURCE_CONTINUE;
  }
  GtkWindow* dialog = visible_window_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG);
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (user->stage == 0) {
    note_what_is_proposed(*user, dialog);
    if (user->file_name) {
      gtk_file_chooser_set_current_folder(chooser, user->folder.c_str());
      gtk_file_chooser_set_current_name(chooser, user->file_name->c_str());
    }
    user->stage = 1;
  } else if (user->stage == 1) {
    // From here the counter moves only on ticks where a question has been seen and is gone again.
    // Ten such ticks, one second at 100 ms, take it from 2 to 12 and Escape is pressed; from 13 on
    // nothing happens. Without a question it stays at 2.
    user->stage = 2;
    press_key(dialog, GDK_KEY_Return);
  } else if (user->stage >= 2 && user->saw_overwrite_question && ++user->stage == 12) {
    // A second after the question went, the dialog is still there: it did not take the name.
    press_key(dialog, GDK_KEY_Escape);
  }
  return G_SOURCE_CONTINUE;
}

// A cancelled dialog and a failure both leave saved empty; error tells them apart, being empty
// unless save_artifact threw.
struct SaveRun {
  std::optional<std::string> saved;
  std::string error;
};

// Runs one save from start to end. The worker calls save_artifact and blocks there, while this
// thread runs the GTK loop that serves both the dialog and the script's timer. Call it from the
// thread that initialized GTK.
SaveRun save_with_user(UserScript& user, const std::string& default_name, const std::string& content,
                       GSourceFunc person = drive_dialog) {
  GtkAppHandle app;
  SaveRun run;
  const guint driver = g_timeout_add(100, person, &user);
  std::thread worker([&] {
    try {
      run.saved = fs_stream::save_artifact(app, default_name, base64_encode(as_bytes(content)));
    } catch (const std::exception& failure) {
      // An exception leaving a thread's function would end the whole test program, so its text is
      // handed to the test instead.
      run.error = failure.what();
    }
    // Posted after success and failure alike, or gtk_main would not return. As a queued job it
    // also works if the worker finishes before the loop has started.
    app.post_to_main([] { gtk_main_quit(); });
  });
  gtk_main();
  // After the join, run can be read without a race and app is no longer in use by the worker.
  worker.join();
  // The timer holds a pointer to the caller's local UserScript and must not outlive it.
  g_source_remove(driver);
  return run;
}

// The person's folders as the desktop names them; GLib reads them once, so
// they are laid out before GTK starts.
const test::TempFolder& user_folders() {
  // Built on first use and kept until the program exits, so the paths GLib has read stay valid for
  // the whole suite.
  static const test::TempFolder folders;
  return folders;
}

class SaveDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path config = user_folders() / "config";
    fs::create_directories(config);
    fs::create_directories(user_folders() / "Загрузки");
    // GLib takes the download folder from this entry, which needs a quoted path that is absolute
    // or begins with $HOME.
    test::write_text(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + (user_folders() / "Загрузки").string() + "\"\n");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // gtk_init_check reports a missing display by its result, where gtk_init would end the
    // program.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  }
  test::TempFolder folder_;
};

TEST_F(SaveDialog, SavesANewFileUnderTheChosenName) {
  UserScript user{.folder = folder_.path(), .file_name = "chosen.txt"};
  // Of the suggested path, the last part alone is proposed: "inspector/draft/report.md" becomes
  // "report.md".
  const SaveRun run = save_with_user(user, "inspector/draft/report.md", "hello");
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(user.proposed_name, "report.md");
  EXPECT_EQ(run.saved, (folder_ / "chosen.txt").string());
  EXPECT_EQ(test::read_text(folder_ / "chosen.txt"), "hello");
  EXPECT_FALSE(user.saw_overwrite_question);
}

TEST_F(SaveDialog, IsTitledForSavingAndStartsInTheDownloadFolder) {
  // With no file_name the script notes the title and the folder, then cancels, so nothing is
  // saved.
  UserScript user{.folder = folder_.path()};
  save_with_user(user, "report.md", "x");
  EXPECT_EQ(user.title, "Сохранить файл");
  EXPECT_EQ(user.start_folder, (user_folders() / "Загрузки").string());
}

TEST_F(SaveDialog, OverwriteIsConfirmedBeforeTheOldFileIsReplaced) {
  test::write_text(folder_ / "keep.txt", "old");
  UserScript user{.folder = folder_.path(), .file_name = "keep.txt"};
  const SaveRun run = save_with_user(user, "keep.txt", "new");
  EXPECT_TRUE(user.saw_overwrite_question);
  EXPECT_EQ(run.saved, (folder_ / "keep.txt").string());
  EXPECT_EQ(test::read_text(folder_ / "keep.txt"), "new");
}

// Accepts the proposal untouched in the folder the dialog opened in, where a .bashrc already lies.
// "../../.bashrc" must lose both its folders and its leading dot, so the save lands beside that
// file as "bashrc".
TEST_F(SaveDialog, AnAgentsNameNeverProposesAHiddenFileSoEnterTwiceLeavesItAlone) {
  const fs::path start = user_folders() / "Загрузки";
  test::write_text(start / ".bashrc", "mine");
  UserScript user{.folder = folder_.path()};
  const SaveRun run = save_with_user(user, "../../.bashrc", "agent", press_enter_twice);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(user.proposed_name, "bashrc");
  EXPECT_EQ(test::read_text(start / ".bashrc"), "mine");
  EXPECT_EQ(run.saved, (start / "bashrc").string());
  // The download folder is shared by the suite, and the next test fails on any dot file it finds
  // there.
  fs::remove(start / ".bashrc");
  fs::remove(start / "bashrc");
}

TEST_F(SaveDialog, BlanksBeforeTheDotStillNeverProposeAHiddenFile) {
  const fs::path start = user_folders() / "Загрузки";
  const struct {
    const char* agents_name;
    const char* proposed;
  } cases[] = {{" .bash_login", "bash_login"}, {"\t.xsessionrc", "xsessionrc"}, {"  .profile", "profile"}};
  for (const auto& c : cases) {
    UserScript user{.folder = folder_.path()};
    const SaveRun run = save_with_user(user, c.agents_name, "agent", press_enter_twice);
    EXPECT_EQ(run.error, "") << c.agents_name;
    EXPECT_EQ(user.proposed_name, c.proposed) << c.agents_name;
    EXPECT_EQ(run.saved, (start / c.proposed).string()) << c.agents_name;
    // Looks at the folder itself, so a file written under another name than the one reported is
    // caught too.
    for (const auto& entry : fs::directory_iterator(start)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
      EXPECT_FALSE(entry.path().filename().string().starts_with(" ")) << entry.path();
    }
    fs::remove(start / c.proposed);
  }
}

// Enter on the question must keep the old file. The file dialog then stays open until the script's
// Escape, so the run ends as a cancel, with neither a path nor an error.
TEST_F(SaveDialog, TheOverwriteQuestionKeepsTheOldFileUnlessReplacingIsChosen) {
  test::write_text(folder_ / "keep.txt", "old");
  UserScript user{.folder = folder_.path(), .file_name = "keep.txt"};
  const SaveRun run = save_with_user(user, "keep.txt", "new", press_enter_twice);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(user.saw_overwrite_question);
  EXPECT_EQ(run.saved, std::nullopt);
  EXPECT_EQ(test::read_text(folder_ / "keep.txt"), "old");
}

TEST_F(SaveDialog, CancelAnswersNothingAndWritesNothing) {
  UserScript user{.folder = folder_.path()};
  const SaveRun run = save_with_user(user, "a.txt", "x");
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.saved, std::nullopt);
  EXPECT_EQ(user.proposed_name, "a.txt");
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(SaveDialog, TheOpenDialogStartsInTheHomeFolderNotOnAnEmptyRecentList) {
  UserScript user{.folder = folder_.path()};
  GtkAppHandle app;
  // The placeholder makes the final check mean something: the list is empty only if
  // choose_open_paths returned and its result replaced this.
  std::vector<fs::path> chosen{"not asked"};
  const guint driver = g_timeout_add(100, drive_dialog, &user);
  std::thread worker([&] {
    chosen = app.choose_open_paths("Выбрать файлы");
    app.post_to_main([] { gtk_main_quit(); });
  });
  gtk_main();
  worker.join();
  g_source_remove(driver);
  EXPECT_EQ(user.title, "Выбрать файлы");
  EXPECT_EQ(user.start_folder, g_get_home_dir());
  EXPECT_TRUE(chosen.empty());
}

}  // namespace
}  // namespace zun
