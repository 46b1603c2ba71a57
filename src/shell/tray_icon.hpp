#pragma once
// The icon in the desktop's status area, through the AppIndicator library
// loaded at run time when present.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zun {

// One line of the menu, as data; what an item does is the caller's.
struct TrayMenuEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
};

class TrayIcon {
 public:
  using ItemHandler = std::function<void(const std::string& id)>;

  // Throws zun::Error when no AppIndicator library is there or it fails.
  static std::unique_ptr<TrayIcon> install(const std::string& id, const std::string& tooltip,
                                           std::string_view icon_png, const std::vector<TrayMenuEntry>& menu,
                                           ItemHandler on_item);
  struct Widgets;
  explicit TrayIcon(std::unique_ptr<Widgets> widgets);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  void set_item_text(const std::string& id, const std::string& text);
  void set_tooltip(const std::string& text);

  struct Library;

 private:
  std::unique_ptr<Widgets> widgets_;
};

}  // namespace zun
