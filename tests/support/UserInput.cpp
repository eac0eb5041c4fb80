/*
 * Produces keyboard and mouse input in two ways. Most functions queue fake events at the X server
 * through XTest and end with XSync, so the server has handled them on return, but the program
 * reacts only when its main loop runs. ClickThroughGtk builds GDK events itself and hands them
 * straight to GTK, so their handlers run before it returns. Both ways turn widget coordinates into
 * screen positions from the origin of the GDK window.
 */
#include "UserInput.h"

// gtkmm before Xlib: Xlib's macros break its headers.
#include <gtkmm/widget.h>
#include <gdk/gdkx.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vellor::test {
namespace {

// Uses GDK's own connection, so the input goes to the server that shows the program's windows. Any
// other backend, such as Wayland, throws.
Display* XDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) throw std::runtime_error("no X11 display");
  return gdk_x11_display_get_xdisplay(display);
}

// XTest takes key codes, not symbols. The code names only the key; holding Shift for its upper
// symbol is up to the caller.
KeyCode CodeOf(Display* dpy, KeySym sym) {
  KeyCode code = XKeysymToKeycode(dpy, sym);
  if (!code) throw std::runtime_error("no key for keysym " + std::to_string(sym));
  return code;
}

// Modifiers go down in the given order and come up in reverse, so none stays held for the next
// stroke. CurrentTime is 0, which XTest takes as no delay.
void Stroke(Display* dpy, const std::vector<KeySym>& modifiers, KeySym sym) {
  for (KeySym m : modifiers) XTestFakeKeyEvent(dpy, CodeOf(dpy, m), True, CurrentTime);
  XTestFakeKeyEvent(dpy, CodeOf(dpy, sym), True, CurrentTime);
  XTestFakeKeyEvent(dpy, CodeOf(dpy, sym), False, CurrentTime);
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
    XTestFakeKeyEvent(dpy, CodeOf(dpy, *m), False, CurrentTime);
  // False keeps events that are already queued on this shared connection; True would throw away
  // ones GDK has yet to read.
  XSync(dpy, False);
}

KeySym SymOf(std::string_view name) {
  KeySym sym = XStringToKeysym(std::string(name).c_str());
  if (sym == NoSymbol) throw std::runtime_error("unknown key " + std::string(name));
  return sym;
}

}  // namespace

void PressKeys(std::initializer_list<std::string_view> keys) {
  Display* dpy = XDisplay();
  for (std::string_view key : keys) {
    std::vector<KeySym> modifiers;
    size_t plus;
    // "ctrl+shift+u" is cut at 4 to leave "shift+u", then at 5 to leave "u", which is the key
    // itself.
    while (key.size() > 1 && (plus = key.find('+')) != std::string_view::npos) {
      std::string_view m = key.substr(0, plus);
      modifiers.push_back(m == "ctrl"    ? XK_Control_L
                          : m == "shift" ? XK_Shift_L
                          : m == "alt"   ? XK_Alt_L
                                         : SymOf(m));
      key.remove_prefix(plus + 1);
    }
    Stroke(dpy, modifiers, SymOf(key));
  }
}

void TypeText(std::string_view text) {
  Display* dpy = XDisplay();
  for (char c : text) {
    // Printable ASCII keysyms are the characters themselves.
    KeySym sym = static_cast<unsigned char>(c);
    KeyCode code = CodeOf(dpy, sym);
    std::vector<KeySym> modifiers;
    // On a US layout "A" and "a" share a key whose plain symbol is "a", so "A" gets Shift and "a"
    // does not.
    if (XkbKeycodeToKeysym(dpy, code, 0, 0) != sym) modifiers.push_back(XK_Shift_L);
    Stroke(dpy, modifiers, sym);
  }
}

void MovePointerTo(Gtk::Widget& widget, int x, int y) {
  Display* dpy = XDisplay();
  int root_x = 0, root_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget.gobj()), &root_x, &root_y);
  Gtk::Allocation at = widget.get_allocation();
  // A widget without a window of its own sits inside its parent's.
  if (!widget.get_has_window()) {
    // With the window at (100, 50), the widget at (20, 30) in it and a spot of (5, 5), the pointer
    // goes to (125, 85).
    root_x += at.get_x();
    root_y += at.get_y();
  }
  XTestFakeMotionEvent(dpy, -1, root_x + x, root_y + y, CurrentTime);
  XSync(dpy, False);
}

void ClickAt(Gtk::Widget& widget, int x, int y, unsigned button) {
  Display* dpy = XDisplay();
  MovePointerTo(widget, x, y);
  XTestFakeButtonEvent(dpy, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy, button, False, CurrentTime);
  XSync(dpy, False);
}

void PressButton(unsigned button) {
  Display* dpy = XDisplay();
  XTestFakeButtonEvent(dpy, button, True, CurrentTime);
  XSync(dpy, False);
}

void ReleaseButton(unsigned button) {
  Display* dpy = XDisplay();
  XTestFakeButtonEvent(dpy, button, False, CurrentTime);
  XSync(dpy, False);
}

void ClickThroughGtk(Gtk::Widget& widget, double x, double y, unsigned button,
                     unsigned modifiers) {
  GdkWindow* window = gtk_widget_get_window(widget.gobj());
  if (!gtk_widget_get_has_window(widget.gobj())) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget.gobj(), &a);
    x += a.x;
    y += a.y;
  }
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  const unsigned held = button == 2 ? GDK_BUTTON2_MASK : GDK_BUTTON1_MASK;
  // Each click a second after the last by its own clock: never a double click.
  static guint32 clock = guint32(g_get_monotonic_time() / 1000);
  // The clock is kept between calls. If this makes it 6000, the motion is at 5900, the press at
  // 6000 and the release at 6050; the next click's press is at 7000.
  clock += 1000;
  int root_x = 0, root_y = 0;
  gdk_window_get_origin(window, &root_x, &root_y);
  // The pointer comes over the spot first, as a hand moves it.
  GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
  // gdk_event_free drops a reference to the window, so each event must own one.
  motion->motion.window = GDK_WINDOW(g_object_ref(window));
  motion->motion.send_event = TRUE;
  motion->motion.time = clock - 100;
  motion->motion.x = x;
  motion->motion.y = y;
  motion->motion.x_root = root_x + x;
  motion->motion.y_root = root_y + y;
  motion->motion.state = modifiers;
  // A new event has no device, and GTK looks at it when handling pointer events.
  gdk_event_set_device(motion, pointer);
  gtk_main_do_event(motion);
  gdk_event_free(motion);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = clock + (type == GDK_BUTTON_RELEASE ? 50 : 0);
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = root_x + x;
    event->button.y_root = root_y + y;
    event->button.button = button;
    // The state tells what was held just before the event: for button 1 the press carries the
    // modifiers alone, and the release adds GDK_BUTTON1_MASK.
    event->button.state = modifiers | (type == GDK_BUTTON_RELEASE ? held : 0);
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

}  // namespace vellor::test
