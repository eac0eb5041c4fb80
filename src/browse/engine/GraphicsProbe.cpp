#include "browse/engine/GraphicsProbe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the probe in a child, which a crashing driver takes down alone;
// `software` asks for Mesa's software renderer.
bool ProbeInChild(bool software) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return true;  // cannot tell: let the engine try
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return true;
  }
  if (pid == 0) {
    // The drivers' own complaints are not the user's business here.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    if (software) ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    const char answer = DisplayInitialises() ? 'y' : 'n';
    (void)!::write(pipe_fds[1], &answer, 1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char answer = 'n';
  pollfd wait{pipe_fds[0], POLLIN, 0};
  const bool answered = ::poll(&wait, 1, kProbeWaitMs) == 1 && ::read(pipe_fds[0], &answer, 1) == 1;
  ::close(pipe_fds[0]);
  if (!answered) ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // A probe that hangs says nothing sure: the engine is left to try.
  if (!answered && wait.revents == 0) return true;
  return answer == 'y';
}

bool Forced(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

bool PrepareGraphics(std::ostream& log) {
  if (ProbeInChild(Forced("LIBGL_ALWAYS_SOFTWARE"))) return true;
  if (!Forced("LIBGL_ALWAYS_SOFTWARE") && ProbeInChild(true)) {
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    log << "Vellor+: グラフィックスドライバーが使えないため、ソフトウェア描画で起動します。\n";
    return true;
  }
  log << kNoGraphicsDriver << "\n";
  return false;
}

}  // namespace vellor
