// main() of every test binary that needs a display.
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm.h>

#include <cstdlib>

#include "TestDisplay.h"
#include "ui/Resources.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A bare Xvfb is enough unless the binary asks for window frames and states.
  vellor::test::StartTestDisplay(std::getenv("VELLOR_TEST_NO_WM") == nullptr);
  gtk_init(nullptr, nullptr);
  Gtk::Main::init_gtkmm_internals();
  vellor::RegisterResources();
  return RUN_ALL_TESTS();
}
