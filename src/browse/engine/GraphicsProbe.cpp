#include "browse/engine/GraphicsProbe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <glob.h>

#include <cerrno>
#include <string>
#include <vector>
#include <cstdlib>
#include <cstring>

namespace vellor {
namespace {

// A driver that hangs must not hold start-up for long.
constexpr int kProbeWaitMs = 10000;

// In the child: the display the engine makes first (surfaceless, with no
// window system), initialised.
bool DisplayInitialises() {
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) return false;
  EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return false;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return false;
  eglTerminate(display);
  return true;
}

// In a process of its own, which a crashing driver takes down alone:
// whether the display initialises, with Mesa's software renderer if asked.
bool ProbeInProcess(bool software) {
  const pid_t pid = ::fork();
  if (pid < 0) return true;  // cannot tell: let the engine try
  if (pid == 0) {
    if (software) ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::_exit(DisplayInitialises() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Forced(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::strcmp(value, "0") != 0;
}

bool HasFile(const std::string& folder, const char* name) {
  return ::access((folder + "/" + name).c_str(), R_OK) == 0;
}

bool AnyVendorFile(const char* folder) {
  GDir* dir = g_dir_open(folder, 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) found |= g_str_has_suffix(name, ".json");
  g_dir_close(dir);
  return found;
}

// What EGL will load where nothing overrides it: an EGL vendor (Mesa's) and
// Mesa's software driver, which works on any machine. Looking costs
// microseconds; making a display costs tens of milliseconds of start-up.
bool UsualDriversPresent() {
  for (const char* overrides : {"__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS",
                                "GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE", "EGL_PLATFORM"})
    if (std::getenv(overrides)) return false;
  if (!AnyVendorFile("/usr/share/glvnd/egl_vendor.d") && !AnyVendorFile("/etc/glvnd/egl_vendor.d"))
    return false;
  std::vector<std::string> folders;
  if (const char* set = std::getenv("LIBGL_DRIVERS_PATH")) {
    gchar** parts = g_strsplit(set, ":", -1);
    for (gchar** part = parts; *part; ++part)
      if (**part) folders.emplace_back(*part);
    g_strfreev(parts);
  } else {
    folders = {"/usr/lib/dri"};
    glob_t found{};
    if (::glob("/usr/lib/*/dri", GLOB_ONLYDIR, nullptr, &found) == 0)
      for (std::size_t i = 0; i < found.gl_pathc; ++i) folders.emplace_back(found.gl_pathv[i]);
    globfree(&found);
  }
  for (const std::string& folder : folders)
    if (HasFile(folder, "swrast_dri.so")) return true;
  return false;
}

}  // namespace

GraphicsProbe StartGraphicsProbe() {
  GraphicsProbe probe;
  if (UsualDriversPresent()) return probe;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return probe;
  probe.pid = ::fork();
  if (probe.pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return probe;
  }
  if (probe.pid == 0) {
    // The drivers' own complaints are not the user's business here.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    const bool forced = Forced("LIBGL_ALWAYS_SOFTWARE");
    char answer = 'n';
    if (ProbeInProcess(forced))
      answer = 'y';
    else if (!forced && ProbeInProcess(true))
      answer = 's';
    (void)!::write(fds[1], &answer, 1);
    ::_exit(0);
  }
  ::close(fds[1]);
  probe.answer_fd = fds[0];
  return probe;
}

bool FinishGraphicsProbe(GraphicsProbe& probe, std::ostream& log) {
  if (probe.answer_fd < 0) return true;
  char answer = 0;
  pollfd wait{probe.answer_fd, POLLIN, 0};
  const bool answered = ::poll(&wait, 1, kProbeWaitMs) == 1 && ::read(probe.answer_fd, &answer, 1) == 1;
  ::close(probe.answer_fd);
  probe.answer_fd = -1;
  if (!answered) ::kill(probe.pid, SIGKILL);
  ::waitpid(probe.pid, nullptr, 0);
  // A probe that hangs, or dies, says nothing sure: the engine is left to try.
  if (!answered || answer == 'y') return true;
  if (answer == 's') {
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    log << "Vellor+: グラフィックスドライバーが使えないため、ソフトウェア描画で起動します。\n";
    return true;
  }
  log << kNoGraphicsDriver << "\n";
  return false;
}

}  // namespace vellor
