#pragma once

#include <ostream>

namespace vellor {

// The engine ends the program (abort) when it cannot make an EGL display.
// Where EGL's usual drivers are not all there (or something overrides
// them), a child process tries that first, while start-up goes on.
struct GraphicsProbe {
  int pid = -1;
  int answer_fd = -1;
};

// Starts the child. Must run while the process has one thread only (it
// forks, and the child loads the drivers).
GraphicsProbe StartGraphicsProbe();

// Waits for the child's answer. When the drivers fail and Mesa's software
// renderer works, the run uses that (LIBGL_ALWAYS_SOFTWARE, said on `log`);
// when nothing works, says so on `log` in Japanese and English, naming the
// packages that hold the drivers, and returns false. Call it before GTK
// starts.
bool FinishGraphicsProbe(GraphicsProbe& probe, std::ostream& log);

// What a run without any usable graphics driver says.
inline constexpr char kNoGraphicsDriver[] =
    "Vellor+: 画面を描くための OpenGL (EGL) ドライバーを読み込めないため起動できません。"
    "パッケージ libegl-mesa0 と libgl1-mesa-dri を入れてください。\n"
    "Vellor+: cannot start: no OpenGL (EGL) driver could be loaded to draw the window. Install "
    "the packages libegl-mesa0 and libgl1-mesa-dri.";

}  // namespace vellor
