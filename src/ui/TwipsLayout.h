#pragma once

// A small window layer in the terms the browser's windows are written in:
// controls placed by left, top, width and height in twips inside their
// container's client area, docked bars, text tags, and windows whose Top,
// Left, Width and Height are their outer rectangle in twips.

#include <gtkmm/layout.h>
#include <gtkmm/applicationwindow.h>

#include <functional>
#include <string>
#include <vector>

namespace vellor {

// Twips per logical pixel of the default screen (15 at 96 dpi).
double TwipsPerPixel();

class ClientArea;

// A rectangle in twips.
struct TwipsRect {
  float left = 0, top = 0, width = 0, height = 0;
};

// Where a control sits in its container, in twips. Changing a value applies
// it at once.
class Placement {
 public:
  float Left() const { return left_; }
  float Top() const { return top_; }
  float Width() const { return width_; }
  float Height() const { return height_; }
  // Where the control lies now: its own rectangle, or the whole area while
  // it fills it (ClientArea::Fill).
  TwipsRect Shown() const;
  void Move(float left, float top);
  void SetWidth(float width);
  void SetHeight(float height);

 private:
  friend class ClientArea;
  void Apply();
  Gtk::Widget* widget_ = nullptr;
  ClientArea* area_ = nullptr;
  bool docked_ = false;
  float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

// A widget of any kind with its placement and its text tag.
template <class W>
class Control : public W, public Placement {
 public:
  using W::W;
  std::string Tag;
};

// Keeps a child that has a window of its own (an event box with a visible
// window) above its siblings in the area. The page's view draws into a
// native X window, over any client-side sibling whatever their stacking, so
// the child's window is made native too and raised whenever it is shown,
// and again by ClientArea::RaiseKeptAbove.
void KeepAbovePage(Gtk::Widget& child);

// A container whose children are laid out in twips. Docked children are
// stacked along the top edge in the order docked and kept as wide as the
// area; placed children keep their own rectangles. The area can shrink to
// nothing: it requests no size of its own.
class ClientArea : public Gtk::Layout {
 public:
  ClientArea();

  void Dock(Gtk::Widget& child, Placement& placement, float height);
  void Place(Gtk::Widget& child, Placement& placement, float left, float top, float width,
             float height);
  // Takes a docked or placed child out of the area again.
  void Unplace(Placement& placement);
  // Hands a placed child over to another placement, which takes over its
  // rectangle. The child stays in the area: a web view taken out and put
  // back would have to start drawing anew.
  void Hand(Placement& from, Placement& to);

  // While set, the child with this placement fills the whole area (a full
  // screen page); its placement keeps its own values.
  void Fill(Placement* placement);

  // Raises the windows of the shown children that KeepAbovePage keeps
  // above, in the order placed: a page's view shown later (another tab)
  // comes up above them otherwise.
  void RaiseKeptAbove();

  // Inner size in twips.
  float ScaleWidth() const;
  float ScaleHeight() const;

  // Emitted on every size change, and when a child starts or stops filling
  // the area, before the children are laid out.
  sigc::signal<void()>& signal_resized() { return resized_; }

 private:
  friend class Placement;
  void Allocate(Placement& placement);
  void Arrange();
  void OnSizeAllocate(Gtk::Allocation& allocation);

  std::vector<Placement*> children_;
  Placement* fill_ = nullptr;
  sigc::signal<void()> resized_;
  int width_px_ = 0, height_px_ = 0;
  bool allocated_ = false;
};

// True when GTK runs on a Wayland display, where no window can be placed.
bool OnWaylandDisplay();

enum class WindowState { kNormal, kMinimized, kMaximized };

// A top-level window whose position and size are its outer rectangle (the
// window manager's frame included) in twips, measured from the screen's
// top-left corner.
class FormWindow : public Gtk::ApplicationWindow {
 public:
  FormWindow();

  std::string Tag;
  // The system beep; replaceable so tests can count beeps.
  std::function<void()> Beep;

  float Top() const;
  float Left() const;
  float Width() const;
  float Height() const;
  void SetTop(float twips);
  void SetLeft(float twips);
  void SetWidth(float twips);
  void SetHeight(float twips);

  WindowState State() const;
  bool FullScreen() const { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }

  // Whether the outer rectangle last set from code is in place: the window
  // is mapped and its frame stands where SetTop, SetLeft, SetWidth and
  // SetHeight put it. A window the user has moved since reads false.
  bool OuterRectangleApplied() const;

  // Emitted when the window is minimized, maximized or restored.
  sigc::signal<void()>& signal_state_changed() { return state_changed_; }

 protected:
  bool on_window_state_event(GdkEventWindowState* event) override;
  bool on_configure_event(GdkEventConfigure* event) override;
  void on_map() override;

 private:
  struct Outer {
    int x, y, width, height;  // logical pixels
  };
  Outer CurrentOuter() const;
  // Changes one side of the outer rectangle, keeping the others.
  void SetOuter(int Outer::*field, float twips);
  void ApplyOuter();
  bool FrameKnown() const;

  Outer wanted_{0, 0, 0, 0};
  // Until the window manager has framed the window, the outer size asked for
  // must still be fitted to the frame it draws.
  bool fit_pending_ = false;
  GdkWindowState state_ = GdkWindowState(0);
  sigc::signal<void()> state_changed_;
};

}  // namespace vellor
