#pragma once

#include <gtkmm/buttonbox.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>
#include <sigc++/trackable.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/TwipsLayout.h"

namespace vellor {

// Puts `bar`, with `rows` as its content, into `holder`, an event box that
// lies over the page in a window of its own (KeepAbovePage); hidden until
// the holder is shown.
void HoldBarOverPage(Gtk::EventBox& holder, Gtk::InfoBar& bar, Gtk::Widget& rows);

// One button of a bar over the page: its label and what a click does.
struct BarButton {
  std::string label;
  std::function<void()> clicked;
};

// The row of buttons at the end of a bar over the page, in the order given
// (managed: the rows it is packed into own it).
Gtk::ButtonBox& BarButtonRow(const std::vector<BarButton>& buttons);

// Lays the bar (`widget`, placed by `bar`) over the top of the page at the
// page's width, `top_inset` twips below the page's top (under what lies
// there), as high as its content needs at that width but never reaching
// below the page. The page is where it shows: the whole area in full screen.
void LayOverTop(Gtk::Widget& widget, Placement& bar, const Placement& page, float top_inset = 0);
// How high the widget wants to be at this width, in twips.
float NaturalHeight(Gtk::Widget& widget, float width);

// A message bar laid over the top edge of the page, right under the address
// strip: showing it moves no control. Hidden until Show; 閉じる hides it.
class NoticeBar : public Gtk::EventBox, public Placement {
 public:
  NoticeBar();

  // Places the bar in the area with its top edge at `top` twips, as wide as
  // the area.
  void Attach(ClientArea& area, float top);

  void Show(const std::string& text);
  void Close();
  // A bar that is not closable has no 閉じる: it stays while the window does.
  void SetClosable(bool closable);

  // A button before 閉じる: a click runs `clicked`, then the bar closes.
  Gtk::Button& AddButton(const std::string& label, std::function<void()> clicked);
  const std::vector<Gtk::Button*>& Buttons() const { return buttons_; }
  // The user clicked 閉じる (not one of the added buttons).
  sigc::signal<void()>& signal_dismissed() { return dismissed_; }

  std::string Text() const { return label_.get_text(); }
  // Its height changed to fit its text or the area's width; bars stacked
  // under it move.
  sigc::signal<void()>& signal_refit() { return refit_; }
  Gtk::Button* CloseButton() { return close_; }

 private:
  void Fit();

  ClientArea* host_ = nullptr;
  Gtk::InfoBar bar_;
  Gtk::Label label_;
  Gtk::Button* close_ = nullptr;
  std::vector<std::function<void()>> actions_;  // by response id, from 0
  std::vector<Gtk::Button*> buttons_;           // added, in the same order
  sigc::signal<void()> dismissed_;
  sigc::signal<void()> refit_;
};

// The window's own bars over the page, one below the other from `top`, in
// the order added; a bar that closes or changes its height moves the ones
// below it.
class BarStack : public sigc::trackable {
 public:
  explicit BarStack(std::function<float()> top) : top_(std::move(top)) {}

  // Below the bars added so far; Remove before the bar goes.
  void Add(NoticeBar& bar);
  void Remove(NoticeBar& bar);
  // Lays the bars out again (the top moved).
  void Stack();
  // Where the last bar showing ends, in twips: the top when none shows.
  float Bottom() const { return bottom_; }
  // Bottom() changed.
  sigc::signal<void()>& signal_moved() { return moved_; }

 private:
  std::function<float()> top_;
  std::vector<NoticeBar*> bars_;
  float bottom_ = 0;
  sigc::signal<void()> moved_;
};

}  // namespace vellor
