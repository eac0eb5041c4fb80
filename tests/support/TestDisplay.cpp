/*
 * Starts a private X or Wayland display as child processes and points the environment at it, then
 * offers waits and synthetic input for GTK widgets on that display. A start function has to run
 * before GTK is initialised, since GTK reads these variables when it opens its display. Child
 * servers report readiness through a pipe, a root window property or a log file, and a start that
 * fails throws. Later waits turn the default main context in RunUntil, on which Drain and
 * WaitUntilDrawn are built. Input functions build a GdkEvent and hand it straight to GTK, so its
 * handlers have run when they return.
 */
#include "TestDisplay.h"

// gtkmm before Xlib: Xlib's macros break its headers.
#include <gtkmm/window.h>


#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace vellor::test {
namespace {

// How often RunUntil looks again at a condition nothing in this process
// announces.
constexpr guint kRecheckMs = 20;

// Set once openbox has announced itself; the Wayland start does not touch it.
bool g_window_manager = false;

// Returns as soon as the fork succeeds. A failed exec shows up later, as an empty line from the
// pipe or a timeout in the caller. The kernel ties the death signal to the thread that forked, so
// call this from a thread that lives as long as the test does.
pid_t Spawn(const std::vector<std::string>& args, int keep_fd = -1, int stderr_fd = -1) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Die with the test process, even when it crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    // This has to come before the loop below, which closes the original stderr_fd; the copy at 2
    // stays open.
    if (stderr_fd >= 0)
      dup2(stderr_fd, 2);
    else if (!getenv("VELLOR_TEST_VERBOSE"))
      dup2(devnull, 2);
    // Descriptors without close-on-exec, such as the read end of the caller's pipe, would
    // otherwise leak into the server. keep_fd must keep its number, because the command line names
    // it.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keep_fd) close(fd);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which exit
    // would run and flush a second time.
    _exit(127);
  }
  return pid;
}

bool WindowManagerRunning(Display* dpy) {
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  // A missing property still returns Success, with n at 0, so the item count is what decides.
  bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW,
                                  &type, &format, &n, &after, &data) == Success &&
               n == 1;
  if (data) XFree(data);
  return found;
}

// Reads what a server writes to the pipe until its newline.
std::string ReadLine(int fd) {
  // Blocks until a newline or end of file. The caller must have closed its own copy of the write
  // end, or a dead child would leave this read waiting. A child that dies silently gives "", which
  // callers treat as a failed start. The descriptor is closed here.
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  close(fd);
  return line;
}

// Points HOME, the XDG folders and the runtime folder into TestHome(), so
// no test touches a real profile.
void MakeTestHome() {
  const std::string home = TestHome().string();
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    // The variable's name doubles as the folder's name, as in <home>/XDG_DATA_HOME. The result of
    // mkdir is ignored, so a folder that already exists does no harm.
    std::string dir = home + "/" + var;
    mkdir(dir.c_str(), 0700);
    setenv(var, dir.c_str(), 1);
  }
  // Downloads and anything else under the home folder stay in the test's.
  setenv("HOME", home.c_str(), 1);
  std::string runtime = home + "/runtime";
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 1);
  setenv("GTK_A11Y", "none", 1);
  // GTK's own input method (Ctrl+Shift+U), whatever the desktop runs.
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  // A desktop's scale would carry over into the test: with GDK_SCALE=2 each logical pixel covers
  // four on the screen.
  unsetenv("GDK_SCALE");
  unsetenv("GDK_DPI_SCALE");
}

}  // namespace

void StartTestDisplay(bool with_window_manager) {
  MakeTestHome();
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("WAYLAND_DISPLAY");

  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
         "-nolisten", "tcp", "-noreset"},
        fds[1]);
  close(fds[1]);
  std::string number = ReadLine(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  // Xvfb writes the bare number, so "5" becomes the display name ":5".
  std::string display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);

  if (with_window_manager) {
    Spawn({"openbox", "--sm-disable"});
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) throw std::runtime_error("cannot open the test display");
    // openbox announces itself with a property on the root window.
    XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The property is checked before each sleep, so an announcement made before XSelectInput
    // counts too. Events are drained first because those already in Xlib's queue no longer make
    // the socket readable, and unread ones would make poll return at once. An announcement drained
    // just before poll costs at most its one-second limit.
    while (!WindowManagerRunning(dpy) && std::chrono::steady_clock::now() < deadline) {
      while (XPending(dpy)) {
        XEvent event;
        XNextEvent(dpy, &event);
      }
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, 1000);
    }
    bool ok = WindowManagerRunning(dpy);
    XCloseDisplay(dpy);
    if (!ok) throw std::runtime_error("openbox did not start");
    g_window_manager = true;
  }
}

bool HasWindowManager() { return g_window_manager; }

void StartTestWaylandDisplay(bool with_xwayland) {
  MakeTestHome();
  unsetenv("GDK_BACKEND");
  unsetenv("DISPLAY");
  unsetenv("XAUTHORITY");
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");

  // The compositor wants a session bus of its own.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(fds[1])},
        fds[1]);
  close(fds[1]);
  const std::string bus = ReadLine(fds[0]);
  if (bus.empty()) throw std::runtime_error("dbus-daemon did not start");
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

  // Mutter says in its log which X display its XWayland serves; the log is a
  // file so that a chatty compositor never blocks on a full pipe.
  const std::string log = runtime + "/mutter.log";
  // The file has to exist before it can be watched, and truncating it keeps a ready line from an
  // earlier start from being taken for this one. Close-on-exec does not affect mutter, since dup2
  // clears the flag on the copy at 2.
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Each write to the log wakes the wait below.
  const int log_watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(log_watch, log.c_str(), IN_MODIFY);
  std::vector<std::string> args = {"mutter", "--wayland", "--headless", "--virtual-monitor",
                                   "1280x1024", "--wayland-display=vellor-test"};
  if (!with_xwayland) args.push_back("--no-x11");
  Spawn(args, -1, log_fd);
  close(log_fd);
  const std::string ready = "Using Wayland display name";
  const std::string x11 = "Using public X11 display ";
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // The whole log is read again on each round. The watch was set before mutter started, so a
    // write that lands between this read and the poll is already queued and wakes it at once.
    std::ifstream in(log);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (text.find(ready) != std::string::npos) break;
    pollfd p{log_watch, POLLIN, 0};
    if (poll(&p, 1, 1000) > 0) {
      // Taking the queued events out lets the next poll sleep again.
      char events[4096];
      (void)!read(log_watch, events, sizeof events);
    }
  }
  close(log_watch);
  if (text.find(ready) == std::string::npos) throw std::runtime_error("mutter did not start:\n" + text);
  setenv("WAYLAND_DISPLAY", "vellor-test", 1);
  if (!with_xwayland) return;
  // The log is not read again here: the X11 line must already be in the text that held the ready
  // line.
  const auto at = text.find(x11);
  if (at == std::string::npos) throw std::runtime_error("mutter started no XWayland:\n" + text);
  // The name runs up to a comma, space or newline: "Using public X11 display :1, " gives ":1". If
  // none of them follows, the count is so large that substr takes the rest of the text.
  const std::string display = text.substr(at + x11.size(), text.find_first_of(", \n", at + x11.size()) - at - x11.size());
  setenv("DISPLAY", display.c_str(), 1);
  // The authority file is found by its prefix because the rest of its name varies. With several
  // matches, the one visited last is kept.
  for (const auto& entry : std::filesystem::directory_iterator(runtime))
    if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth."))
      setenv("XAUTHORITY", entry.path().c_str(), 1);
}


// The condition is tested first, so one that already holds returns without running the main loop.
// Both timers go on the default context, and the deadline writes to a local variable, so it must
// be destroyed before the return.
bool RunUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  if (cond()) return true;
  bool expired = false;
  GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(
      deadline,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        // Returning G_SOURCE_REMOVE already destroys the source; the later g_source_destroy is
        // then harmless, as the reference held here keeps it valid.
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(deadline, nullptr);
  // The callback does nothing; its firing ends the blocking iteration below so that the condition
  // is tested again. The condition is also tested before expired, so one that comes true in the
  // same iteration as the deadline still counts as met.
  GSource* recheck = g_timeout_source_new(kRecheckMs);
  g_source_set_callback(
      recheck, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(recheck, nullptr);
  bool met = false;
  while (!(met = cond()) && !expired) g_main_context_iteration(nullptr, TRUE);
  g_source_destroy(recheck);
  g_source_unref(recheck);
  g_source_destroy(deadline);
  g_source_unref(deadline);
  return met;
}

void Drain() {
  // The round trip makes the server process requests already sent, so the events they cause arrive
  // before the idle callback is queued.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
  bool idle = false;
  // Low priority puts this callback behind GTK's resizing and redrawing and behind ordinary idle
  // callbacks, so once it has run, those that were due have run too.
  guint source = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &idle, nullptr);
  // On a timeout the source is still attached and points at a local variable, so it has to go
  // before this returns. After a normal run it has removed itself.
  if (!RunUntil([&] { return idle; })) g_source_remove(source);
}

namespace {

// The size a window was last drawn at.
struct DrawnSize {
  // No allocated size is -1, so a window not drawn yet cannot match.
  int width = -1, height = -1;
};

}  // namespace

bool ShownOnScreen(Gtk::Widget& widget) {
  GdkWindow* window = gtk_widget_get_window(widget.gobj());
  const int w = widget.get_allocated_width(), h = widget.get_allocated_height();
  // The 8 px minimum keeps the sampled spot, 3 px in, inside the widget.
  if (!window || !widget.get_mapped() || w < 8 || h < 8) return false;
  // The widget's own drawing, off screen.
  cairo_surface_t* own = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(own);
  gtk_widget_draw(widget.gobj(), cr);
  cairo_destroy(cr);
  cairo_surface_flush(own);
  const int spot = 3;
  const auto* row = cairo_image_surface_get_data(own) + spot * cairo_image_surface_get_stride(own);
  // CAIRO_FORMAT_RGB24 keeps each pixel in 32 bits with the upper 8 unused, so they are masked
  // off. Red 0x12, green 0x34 and blue 0x56 read as 0x123456.
  const uint32_t drawn = reinterpret_cast<const uint32_t*>(row)[spot] & 0xffffff;
  cairo_surface_destroy(own);
  // What the display holds at the same spot.
  int x = 0, y = 0;
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget.gobj());
  if (!gtk_widget_translate_coordinates(widget.gobj(), toplevel, spot, spot, &x, &y)) return false;
  // The spot is relative to the toplevel; adding the toplevel's origin makes it a root window
  // position. An origin of (100, 50) and a spot at (13, 43) read the screen at (113, 93).
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &ox, &oy);
  GdkPixbuf* shown = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), ox + x, oy + y, 1, 1);
  if (!shown) return false;
  const guchar* p = gdk_pixbuf_get_pixels(shown);
  // The pixbuf holds separate red, green and blue bytes, packed here in the same order as the
  // cairo value so that the two compare directly.
  const uint32_t screen = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  g_object_unref(shown);
  return screen == drawn;
}

bool WaitUntilDrawn(Gtk::Window& window, std::chrono::milliseconds timeout) {
  static const char kKey[] = "vellor-test-drawn-size";
  // The record hangs on the window itself, so later calls reuse it and its one draw handler, and
  // it is freed with the window.
  auto* drawn = static_cast<DrawnSize*>(g_object_get_data(G_OBJECT(window.gobj()), kKey));
  if (!drawn) {
    drawn = new DrawnSize;
    g_object_set_data_full(G_OBJECT(window.gobj()), kKey, drawn,
                           [](gpointer p) { delete static_cast<DrawnSize*>(p); });
    window.signal_draw().connect(
        [&window, drawn](const Cairo::RefPtr<Cairo::Context>&) {
          drawn->width = window.get_allocated_width();
          drawn->height = window.get_allocated_height();
          // False leaves the signal unhandled, so drawing goes on as usual.
          return false;
        });
    // Draws before the handler was connected went unrecorded, so a window already on screen needs
    // a fresh one.
    window.queue_draw();
  }
  // A resize still in progress is handled first; otherwise the old allocation could match the old
  // drawing and end the wait too early.
  Drain();
  return RunUntil(
      [&] {
        return window.get_mapped() && drawn->width == window.get_allocated_width() &&
               drawn->height == window.get_allocated_height();
      },
      timeout);
}

void SendKey(Gtk::Widget& widget, unsigned keyval, unsigned modifiers) {
  gtk_widget_grab_focus(widget.gobj());
  SendKeyToFocus(widget, keyval, modifiers);
}

void SendKeyToFocus(Gtk::Widget& widget, unsigned keyval, unsigned modifiers) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // Keys go to the toplevel, which hands them to its focus widget.
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget.gobj());
  // The event owns a reference to its window, which gdk_event_free drops, so one is added here.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
  event->key.keyval = keyval;
  event->key.state = modifiers;
  // Key bindings (Enter activating an entry) look the key up by its keycode.
  GdkKeymapKey* keys = nullptr;
  gint n_keys = 0;
  // A keyval that the keymap has on no key leaves the keycode at 0; handlers that read the keyval
  // still see it. Of several keys, the first is used.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &n_keys) &&
      n_keys > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  gdk_event_set_device(event, gdk_seat_get_keyboard(
                                  gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void Click(Gtk::Widget& widget) {
  // The window that takes the widget's clicks: its own input window if it
  // has one (an entry's text area), else the one it draws on.
  GdkWindow* target = gtk_widget_get_window(widget.gobj());
  // Direct children are searched for a visible window whose user data is this widget; child
  // windows of other widgets are passed over.
  for (GList* w = gdk_window_peek_children(target); w; w = w->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(w->data), &owner);
    if (owner == widget.gobj() && gdk_window_is_visible(GDK_WINDOW(w->data))) {
      target = GDK_WINDOW(w->data);
      break;
    }
  }
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(target));
    event->button.button = 1;
    // Coordinates are relative to the target window: one of 100 by 30 is clicked at (50, 15).
    event->button.x = gdk_window_get_width(target) / 2.0;
    event->button.y = gdk_window_get_height(target) / 2.0;
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    // The state describes the buttons just before the event, so button 1 counts as held at the
    // release but not at the press.
    if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

}  // namespace vellor::test
