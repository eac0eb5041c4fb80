#pragma once

// The program's main window in tests: started as the program's entry starts
// it, and driven as a user drives it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "FakeWebView.h"
#include "TestDisplay.h"
#include "settings/BackgroundSaves.h"
#include "settings/FileSettingsStore.h"
#include "shell/Module1.h"
#include "shell/frmBrowser.h"

namespace vellor::test {

// Waits until the main window stands where start-up put it, drawn at its
// size and, under a window manager, active.
bool WaitUntilStarted(frmBrowser& form);

// Waits until every save asked for has been written and its result handed
// back to the main loop (saves run on a worker: BackgroundSaves).
inline bool WaitForSaves() {
  if (!RunUntil([] { return !BackgroundSaves::Shared().Busy(); })) return false;
  Drain();
  return true;
}

// Types an address into the address box and presses Enter.
void Enter(frmBrowser& form, const std::string& address);

// Clicks the toolbar button with this key, as the mouse does; fails unless
// exactly one button has it.
testing::AssertionResult Press(frmBrowser& form, const std::string& key);

// Waits until the window's title is `title`; a failure says what it is.
testing::AssertionResult TitleBecomes(Gtk::Window& window, const std::string& title,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The program on a settings store in a fresh folder, with fake views unless
// Start is handed the program's own.
template <class Store = FileSettingsStore>
class ProgramTest : public testing::Test {
 protected:
  void SetUp() override { store_ = std::make_unique<Store>(FreshFolder()); }
  void TearDown() override { Stop(); }

  // Runs Module1::Main and waits until the window is up (WaitUntilStarted).
  frmBrowser& Start(Module1::ViewFactory make_view = {}) {
    Stop();
    if (!make_view) make_view = MakeFakeViews(view_);
    module_ = std::make_unique<Module1>(*store_, std::move(make_view));
    module_->Main();
    frmBrowser& form = *module_->MainWindow();
    EXPECT_TRUE(WaitUntilStarted(form));
    return form;
  }

  // The program's windows go; what they left behind is handled. Their last
  // saves end before the store can go with the fixture.
  void Stop() {
    if (!module_) return;
    module_.reset();
    BackgroundSaves::Shared().Finish();
    Drain();
  }

  frmBrowser* Form() const { return module_ ? module_->MainWindow() : nullptr; }

  std::unique_ptr<Store> store_;
  std::unique_ptr<Module1> module_;
  FakeWebView* view_ = nullptr;  // the fake view of the latest Start
};

}  // namespace vellor::test
