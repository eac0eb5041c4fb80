#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/trackable.h>

#include "ui/NoticeBar.h"

namespace vellor {

class frmBrowser;

// What start-up found that the user must hear about in the window: one bar
// each, said once.
struct StartBar {
  std::string text;
  bool closable = true;  // false: stays while the window is open
  // A button before 閉じる and what it does; the bar closes after it.
  std::string action = {};
  std::function<void()> act = {};
  // What 閉じる does besides closing the bar.
  std::function<void()> dismissed = {};
  // It concerns the whole run (running as root): every window opened
  // later shows it too.
  bool every_window = false;
};

// The start-up bars over the top of a window's page, under the address
// strip (or the row of tabs while it shows), one below the other and below
// the settings notice while it shows (in the window's BarStack). Showing
// them moves no control.
class StartBars : public sigc::trackable {
 public:
  StartBars() = default;
  // Goes before the window: its bars leave the window first.
  ~StartBars();
  StartBars(const StartBars&) = delete;
  StartBars& operator=(const StartBars&) = delete;

  // Adds the bars below those shown already (in the same window).
  void Show(frmBrowser& form, const std::vector<StartBar>& bars);

  const std::vector<std::unique_ptr<NoticeBar>>& Bars() const { return bars_; }

 private:
  frmBrowser* form_ = nullptr;
  std::vector<std::unique_ptr<NoticeBar>> bars_;
};

}  // namespace vellor
