// What a page tells the user through the window: the load's progress in the
// address box; only the page shown speaks.
#include <gtest/gtest.h>

#include <gtkmm/entry.h>

#include <functional>
#include <memory>
#include <string>

#include "FakeWebView.h"
#include "TestDisplay.h"
#include "settings/FileSettingsStore.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

class PageStateTest : public testing::Test {
 public:
  PageStateTest() : store_(test::FreshFolder()) {
    form_ = std::make_unique<frmBrowser>(store_, test::MakeFakeViews(view_));
    form_->Load();
    form_->Tag = "0";
    form_->timTimer.SetEnabled(false);
    view_->calls.clear();
  }

  double Shown() const { return form_->cboAddress.get_entry()->get_progress_fraction(); }

  FileSettingsStore store_;
  test::FakeWebView* view_ = nullptr;
  std::unique_ptr<frmBrowser> form_;
};

TEST_F(PageStateTest, TheAddressBoxShowsTheLoadsProgressUntilThePageSettles) {
  struct Step {
    const char* name;
    bool busy;
    double progress;
    double shown;
  };
  const Step steps[] = {
      {"started", true, 0.1, 0.1},
      {"halfway", true, 0.5, 0.5},
      {"nearly done", true, 0.9, 0.9},
      // The engine's last estimate after the load is over shows nothing.
      {"done but not busy", false, 1.0, 0.0},
      {"loading again", true, 0.3, 0.3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    view_->busy = step.busy;
    view_->FireProgress(step.progress);
    EXPECT_DOUBLE_EQ(Shown(), step.shown);
  }
}

TEST_F(PageStateTest, SettlingOrStoppingClearsTheProgress) {
  struct Case {
    const char* name;
    std::function<void(frmBrowser&, test::FakeWebView&)> end;
  };
  const Case cases[] = {
      {"settled", [](frmBrowser&, test::FakeWebView& v) { v.FirePageSettled(); }},
      {"stopped", [](frmBrowser& f, test::FakeWebView&) { f.tbToolBar.Click(Command::kStop); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->busy = true;
    view_->FireProgress(0.6);
    ASSERT_DOUBLE_EQ(Shown(), 0.6);
    c.end(*form_, *view_);
    EXPECT_DOUBLE_EQ(Shown(), 0.0);
  }
}

// A page that is not shown keeps its load to itself.
TEST_F(PageStateTest, APageNotShownDoesNotFillTheBox) {
  test::FakeWebView* shown_view = view_;
  std::unique_ptr<Page> other = form_->NewPage();
  ASSERT_NE(view_, shown_view);
  view_->busy = true;
  view_->FireProgress(0.7);
  EXPECT_DOUBLE_EQ(Shown(), 0.0);
  EXPECT_DOUBLE_EQ(other->Progress(), 0.7);
}

}  // namespace
}  // namespace vellor
