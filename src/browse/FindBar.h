#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

namespace vellor {

// The find bar: a strip that lies over the bottom of the web view while it
// is open. The window runs its handlers.
class FindBar : public Gtk::Box {
 public:
  FindBar();

  Gtk::Entry txtFind;
  Gtk::Button cmdPrevious{"前へ"};
  Gtk::Button cmdNext{"次へ"};
  Gtk::Label lblFindResult;
  Gtk::Button cmdClose;
};

}  // namespace vellor
