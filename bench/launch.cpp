// Starts a program and tells when one of its windows shows a given title.
//
//   vellor_bench_launch -- PROGRAM ARGS...
//
// Writes "pid PID" once the program is forked. Then reads commands, one a
// line, from standard input:
//   title TEXT   answers "title MS MONO WINDOW" as soon as a window created
//                since the fork has a name containing TEXT (MS: milliseconds
//                since the fork, MONO: CLOCK_MONOTONIC in seconds, WINDOW: its
//                X id), or "timeout" after --timeout seconds.
//   loaded       answers "loaded MS MONO WINDOW" when a window's _VELLOR_LOADED
//                property next changes (the floor sets it when a load has
//                finished), or "timeout".
//   key KEYSYM   presses and releases the key (an X keysym name such as
//                Return) through XTest, for the window that has the focus;
//                answers "sent MONO" once the X server has it.
//   prop WINDOW NAME TEXT
//                sets the UTF-8 property NAME of the X window WINDOW (hex) to
//                TEXT; answers "sent MONO" likewise.
//   quit         (or end of input) sends SIGTERM, waits for the program and
//                exits.
// Timing a title from a "sent" answer gives the time from the user's action
// to the title, with no helper process started in between.
// The title is watched through X events rather than polled, so the time is
// that of the property change, to well under a millisecond.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

Atom net_wm_name, utf8_string;

std::string WindowName(Display* dpy, Window w) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(dpy, w, net_wm_name, 0, 4096, False, utf8_string, &type, &format, &n,
                         &after, &data) == Success &&
      data && n > 0)
    name.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  if (!name.empty()) return name;
  char* legacy = nullptr;
  if (XFetchName(dpy, w, &legacy) && legacy) {
    name = legacy;
    XFree(legacy);
  }
  return name;
}

void Sent(bool ok) {
  if (ok)
    std::printf("sent %.6f\n", Now());
  else
    std::printf("error\n");
  std::fflush(stdout);
}

// A window may be gone by the time we look at it.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  double timeout_s = 60;
  int first = 1;
  for (; first < argc; ++first) {
    std::string a = argv[first];
    if (a == "--") {
      ++first;
      break;
    }
    if (a == "--timeout" && first + 1 < argc)
      timeout_s = std::atof(argv[++first]);
    else {
      std::fprintf(stderr, "usage: %s [--timeout S] -- PROGRAM ARGS...\n", argv[0]);
      return 2;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [--timeout S] -- PROGRAM ARGS...\n", argv[0]);
    return 2;
  }

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "launch: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  utf8_string = XInternAtom(dpy, "UTF8_STRING", False);
  Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);

  const double t0 = Now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(ConnectionNumber(dpy));
    execvp(argv[first], argv + first);
    _exit(127);
  }
  std::printf("pid %d\n", int(pid));
  std::fflush(stdout);

  std::set<Window> windows;
  std::optional<std::string> wanted;
  double wanted_since = 0;
  const Atom loaded_atom = XInternAtom(dpy, "_VELLOR_LOADED", False);
  bool wanted_loaded = false;
  double loaded_since = 0;
  std::string input;
  bool input_open = true;

  auto check = [&](Window w) {
    if (!wanted) return;
    if (WindowName(dpy, w).find(*wanted) == std::string::npos) return;
    double t = Now();
    std::printf("title %.2f %.6f 0x%lx\n", (t - t0) * 1e3, t, static_cast<unsigned long>(w));
    std::fflush(stdout);
    wanted.reset();
  };

  int status = 0;
  bool exited = false;
  while (input_open) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
        Window w = ev.xcreatewindow.window;
        windows.insert(w);
        XSelectInput(dpy, w, PropertyChangeMask);
        check(w);  // the name may have been set before we listened
      } else if (ev.type == PropertyNotify && windows.count(ev.xproperty.window) &&
                 (ev.xproperty.atom == net_wm_name || ev.xproperty.atom == XA_WM_NAME)) {
        check(ev.xproperty.window);
      } else if (ev.type == PropertyNotify && wanted_loaded && windows.count(ev.xproperty.window) &&
                 ev.xproperty.atom == loaded_atom) {
        double t = Now();
        std::printf("loaded %.2f %.6f 0x%lx\n", (t - t0) * 1e3, t,
                    static_cast<unsigned long>(ev.xproperty.window));
        std::fflush(stdout);
        wanted_loaded = false;
      } else if (ev.type == DestroyNotify) {
        windows.erase(ev.xdestroywindow.window);
      }
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (wanted && (exited || Now() - wanted_since > timeout_s)) {
      std::printf(exited ? "exited\n" : "timeout\n");
      std::fflush(stdout);
      wanted.reset();
    }
    if (wanted_loaded && (exited || Now() - loaded_since > timeout_s)) {
      std::printf(exited ? "exited\n" : "timeout\n");
      std::fflush(stdout);
      wanted_loaded = false;
    }

    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, 100) < 0 && errno != EINTR) break;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buf[4096];
      ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
      if (got <= 0) {
        input_open = false;
        break;
      }
      input.append(buf, static_cast<size_t>(got));
      for (size_t nl; (nl = input.find('\n')) != std::string::npos;) {
        std::string line = input.substr(0, nl);
        input.erase(0, nl + 1);
        if (line.rfind("title ", 0) == 0) {
          wanted = line.substr(6);
          wanted_since = Now();
          for (Window w : windows) {
            check(w);
            if (!wanted) break;
          }
        } else if (line == "loaded") {
          wanted_loaded = true;
          loaded_since = Now();
        } else if (line.rfind("key ", 0) == 0) {
          KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(line.c_str() + 4));
          if (code) {
            XTestFakeKeyEvent(dpy, code, True, CurrentTime);
            XTestFakeKeyEvent(dpy, code, False, CurrentTime);
          }
          XSync(dpy, False);
          Sent(code != 0);
        } else if (line.rfind("prop ", 0) == 0) {
          // prop WINDOW NAME TEXT
          size_t a = line.find(' ', 5), b = a == std::string::npos ? a : line.find(' ', a + 1);
          bool ok = b != std::string::npos;
          if (ok) {
            Window w = std::strtoul(line.substr(5, a - 5).c_str(), nullptr, 16);
            Atom name = XInternAtom(dpy, line.substr(a + 1, b - a - 1).c_str(), False);
            std::string text = line.substr(b + 1);
            XChangeProperty(dpy, w, name, utf8_string, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
            XSync(dpy, False);
          }
          Sent(ok);
        } else if (line == "quit") {
          input_open = false;
        }
      }
    }
  }

  if (!exited) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  XCloseDisplay(dpy);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
