#pragma once

#include <ostream>

namespace vellor {

// The engine ends the program (abort) when it cannot make an EGL display.
// Tries that first in a child process: when it fails and Mesa's software
// renderer works, the run uses that (LIBGL_ALWAYS_SOFTWARE); when nothing
// works, says so on `log` in Japanese and English, naming the packages that
// hold the drivers, and returns false. Must run while the process has one
// thread only (it forks).
bool PrepareGraphics(std::ostream& log);

// What a run without any usable graphics driver says.
inline constexpr char kNoGraphicsDriver[] =
    "Vellor+: 画面を描くための OpenGL (EGL) ドライバーを読み込めないため起動できません。"
    "パッケージ libegl-mesa0 と libgl1-mesa-dri を入れてください。\n"
    "Vellor+: cannot start: no OpenGL (EGL) driver could be loaded to draw the window. Install "
    "the packages libegl-mesa0 and libgl1-mesa-dri.";

}  // namespace vellor
