// main() of every test binary that needs a display.
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm.h>

#include <unistd.h>

#include <cstdlib>

#include "TestDisplay.h"
#include "ui/Resources.h"

namespace vellor::test {
// What a test binary must change in its process once the test home is set
// and before GTK starts, as the program does in main(); most need nothing.
[[gnu::weak]] void BeforeGtkStarts();
}  // namespace vellor::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The program refuses to run as root unless told it is meant to; the
  // tests run as root in CI and containers, and the copies of the program
  // they start inherit this. A test of the refusal removes it.
  if (::geteuid() == 0 || ::getuid() == 0) ::setenv("VELLOR_ALLOW_ROOT", "1", 1);
  // A bare Xvfb is enough unless the binary asks for window frames and states.
  vellor::test::StartTestDisplay(std::getenv("VELLOR_TEST_NO_WM") == nullptr);
  if (vellor::test::BeforeGtkStarts) vellor::test::BeforeGtkStarts();
  gtk_init(nullptr, nullptr);
  Gtk::Main::init_gtkmm_internals();
  vellor::RegisterResources();
  return RUN_ALL_TESTS();
}
