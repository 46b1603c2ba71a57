/*
 * Puts an icon with a menu into the desktop's status area through an indicator library opened with
 * dlopen. Installing resolves the library's functions, writes the icon to a temporary folder,
 * builds a GTK menu and hands these to a new indicator; choosing an entry then runs the caller's
 * handler with that entry's id. The GTK objects, the handler and the folder live in one heap
 * object that the menu's signal handlers point at, so it must stay at one address for as long as
 * the icon exists.
 */
#include "shell/tray_icon.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <map>

#include "common/atomic_file.hpp"
#include "common/error.hpp"
#include "shell/gobject_ptr.hpp"

namespace zun {

// The few entry points we use; the library is optional at run time.
struct TrayIcon::Library {
  using New = GObject* (*)(const gchar* id, const gchar* icon_name, int category);
  using SetStatus = void (*)(GObject*, int status);
  using SetMenu = void (*)(GObject*, GtkMenu*);
  using SetTitle = void (*)(GObject*, const gchar*);

  void* handle = nullptr;
  New create = nullptr;
  SetStatus set_status = nullptr;
  SetMenu set_menu = nullptr;
  SetTitle set_title = nullptr;

  // The library's own enum values, written out because none of its headers is included.
  static constexpr int kCategoryApplicationStatus = 0;
  static constexpr int kStatusActive = 1;

  // The search runs once per process and its result is kept, a failed one too: a library installed
  // later is found only after a restart. The handle is never closed, so the function pointers stay
  // valid.
  static const Library& load() {
    static const Library library = [] {
      Library loaded;
      for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
        loaded.handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (loaded.handle) break;
      }
      if (!loaded.handle) return loaded;
      loaded.create = reinterpret_cast<New>(dlsym(loaded.handle, "app_indicator_new"));
      loaded.set_status = reinterpret_cast<SetStatus>(dlsym(loaded.handle, "app_indicator_set_status"));
      loaded.set_menu = reinterpret_cast<SetMenu>(dlsym(loaded.handle, "app_indicator_set_menu"));
      loaded.set_title = reinterpret_cast<SetTitle>(dlsym(loaded.handle, "app_indicator_set_title"));
      return loaded;
    }();
    return library;
  }

  // Kept apart from the handle test so that install() can tell a library that is absent from one
  // that lacks a function.
  bool complete() const { return create && set_status && set_menu && set_title; }
};

struct TrayIcon::Widgets {
  GObjectPtr<GObject> indicator;
  GtkWidget* menu = nullptr;  // owned through a reference we hold
  // Borrowed from the menu, which owns its items; separators have no entry here.
  std::map<std::string, GtkWidget*> items;
  ItemHandler on_item;
  std::filesystem::path icon_folder;

  // The indicator goes first, while the menu and the icon file it was given still exist.
  ~Widgets() {
    indicator.reset();
    if (menu) g_object_unref(menu);
    std::error_code ignored;
    if (!icon_folder.empty()) std::filesystem::remove_all(icon_folder, ignored);
  }
};

TrayIcon::TrayIcon(std::unique_ptr<Widgets> widgets) : widgets_(std::move(widgets)) {}

// Defined here because unique_ptr needs the complete Widgets type to delete it.
TrayIcon::~TrayIcon() = default;

std::unique_ptr<TrayIcon> TrayIcon::install(const std::string& id, const std::string& tooltip,
                                            std::string_view icon_png, const std::vector<TrayMenuEntry>& menu,
                                            ItemHandler on_item) {
  const Library& library = Library::load();
  if (!library.handle) throw Error("no AppIndicator library (libayatana-appindicator3.so.1 or libappindicator3.so.1)");
  if (!library.complete()) throw Error("the AppIndicator library lacks an entry point");

  auto widgets = std::make_unique<Widgets>();
  widgets->on_item = std::move(on_item);
  // The indicator reads its icon from a file: ours lives in a private folder
  // and is named by its full path. A theme path is never given: with no
  // status-notifier watcher on the bus, the library's fallback icon walks a
  // theme path past the end of its own array.
  std::string icon_name;
  if (!icon_png.empty()) {
    std::string folder = std::string(g_get_tmp_dir()) + "/zun-tray-XXXXXX";
    // The call replaces the XXXXXX in place, so the string holds the real folder name afterwards.
    if (!g_mkdtemp_full(folder.data(), 0700)) throw Error("cannot create the tray icon's folder");
    // Recorded before the file is written: if writing throws, ~Widgets() still removes the folder.
    widgets->icon_folder = folder;
    const std::filesystem::path icon_file = widgets->icon_folder / (id + "-tray.png");
    write_file_atomically(icon_file, icon_png);
    icon_name = icon_file.string();
  }

  widgets->menu = gtk_menu_new();
  // A new menu has only a floating reference; sinking it gives us the one that ~Widgets() drops.
  g_object_ref_sink(widgets->menu);
  for (const TrayMenuEntry& entry : menu) {
    if (entry.id.empty()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(widgets->menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    // The item keeps its own copy of the id, freed with the item, since the entry list belongs to
    // the caller.
    g_object_set_data_full(G_OBJECT(item), "zun-tray-id", g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
                       const auto* self = static_cast<Widgets*>(data);
                       const auto* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "zun-tray-id"));
                       if (self->on_item && item_id) self->on_item(item_id);
                     }),
                     widgets.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(widgets->menu), item);
    // With a duplicate id the first item stays in the map, so set_item_text() changes that one,
    // while both items report the same id when chosen.
    widgets->items.emplace(entry.id, item);
  }
  gtk_widget_show_all(widgets->menu);

  widgets->indicator.reset(library.create(id.c_str(), icon_name.c_str(), Library::kCategoryApplicationStatus));
  if (!widgets->indicator) throw Error("the tray icon could not be created");
  // The indicator protocol has no tooltip; its title is what hosts show instead.
  library.set_title(widgets->indicator.get(), tooltip.c_str());
  library.set_menu(widgets->indicator.get(), GTK_MENU(widgets->menu));
  // Activated last, so the icon appears with its title and menu already in place.
  library.set_status(widgets->indicator.get(), Library::kStatusActive);
  return std::make_unique<TrayIcon>(std::move(widgets));
}

void TrayIcon::set_item_text(const std::string& id, const std::string& text) {
  const auto found = widgets_->items.find(id);
  if (found == widgets_->items.end()) throw Error("the tray menu has no item " + id);
  gtk_menu_item_set_label(GTK_MENU_ITEM(found->second), text.c_str());
}

void TrayIcon::set_tooltip(const std::string& text) {
  Library::load().set_title(widgets_->indicator.get(), text.c_str());
}

}  // namespace zun
