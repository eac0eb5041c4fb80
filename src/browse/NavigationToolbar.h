#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/toolbutton.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/Command.h"

namespace vellor {

// One toolbar button: its key tells the click handler what to do.
struct ToolbarButton {
  std::string Key;
  Gtk::ToolButton item;
};

// The toolbar's images, numbered from 1.
struct ImageList {
  std::vector<Glib::RefPtr<Gdk::Pixbuf>> ListImages;
  Glib::RefPtr<Gdk::Pixbuf> Image(int number) const { return ListImages.at(number - 1); }
};

// The six navigation buttons, left to right: 戻る, 進む, 中止, 更新, ホーム,
// 検索, each with its image and its key ("Back", "Forward", "Stop",
// "Refresh", "Home", "Search").
class NavigationToolbar : public Gtk::Toolbar {
 public:
  using ClickHandler = std::function<void(const ToolbarButton&)>;

  // Builds the buttons; a click on one runs `click` with it.
  explicit NavigationToolbar(ClickHandler click);

  // Runs the click handler for the button that carries out the command, as
  // the keyboard shortcuts and the page's menu do: the one place where a
  // command becomes a button's key.
  void Click(Command command);

  void Refresh() { queue_draw(); }

  std::vector<std::unique_ptr<ToolbarButton>> Buttons;
  ImageList imlIcons;

 private:
  ClickHandler click_;
};

}  // namespace vellor
