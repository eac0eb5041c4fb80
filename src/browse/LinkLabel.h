#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <string>

#include "browse/rules/LinkTarget.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// The address of the link under the pointer, in a small label at the
// bottom left of the page; it moves to the bottom right when the pointer
// comes near it, and the pointer goes through it to the page. It lies in a
// native window above the page's.
class LinkLabel : public Control<Gtk::EventBox> {
 public:
  // `page` is the widget the label lies over.
  explicit LinkLabel(Gtk::Widget& page);

  // The hovered link's address; "" when the pointer has left the link.
  void ShowLink(const std::string& uri);
  // Where the pointer is over the page, in its pixels.
  void PointerAt(int x, int y);
  // Lays the label at its corner of the page, at most half its width.
  void Place();

  // What the label says ("" when it is hidden).
  std::string Text() const;
  LinkLabelSide Side() const { return side_; }

 private:
  // How close (pixels) the pointer may come before the label moves aside.
  static constexpr int kMargin = 16;
  // Beside the host, room for the ellipsis that stands for the rest.
  static constexpr int kEllipsisRoom = 24;

  Gtk::Widget& page_;
  Gtk::Label label_;
  std::string host_;
  LinkLabelSide side_ = LinkLabelSide::kLeft;
  int pointer_x_ = -1, pointer_y_ = -1;
};

}  // namespace vellor
