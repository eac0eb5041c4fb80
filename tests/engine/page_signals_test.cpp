// What the real engine tells the window about its page beyond loading and
// titles: how far a load has come.
#include <gtest/gtest.h>

#include <string>

#include "EngineProbe.h"
#include "LoopbackServer.h"
#include "TestDisplay.h"

namespace vellor {
namespace {

using test::Page;
using test::RunUntil;

class PageSignalsTest : public test::EngineViewTest {
 protected:
  static void SetUpTestSuite() {
    StartEngineSuite();
    // The page arrives at once; its picture is held as long as the test needs.
    server_->Route("/with-picture", Page("絵のあるページ", "<img src='/picture.png'>"));
    server_->Route("/picture.png", {200, "", {{"Content-Type", "image/png"}}});
    server_->Route("/plain", Page("ふつうのページ"));
  }
  static void TearDownTestSuite() { EndEngineSuite(); }
};

// A slow part of a page keeps the load partly done; once it is all in, the
// view reports no progress at all.
TEST_F(PageSignalsTest, ProgressGrowsWhileLoadingAndIsZeroOnceSettled) {
  int told = 0;
  sigc::connection counting = view_->signal_progress_changed().connect([&] { ++told; });
  Hold("/picture.png");
  view_->Navigate(server_->Url("/with-picture"));
  ASSERT_TRUE(RunUntil([] { return server_->Hits("/picture.png") > 0; }));
  EXPECT_TRUE(RunUntil([] { return view_->LoadProgress() > 0 && view_->LoadProgress() < 1; }))
      << view_->LoadProgress();
  EXPECT_TRUE(view_->Busy());
  EXPECT_GT(told, 0);
  ASSERT_TRUE(test::AnswerHeld(*server_, "/picture.png"));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(view_->LoadProgress(), 0);
  counting.disconnect();
}

TEST_F(PageSignalsTest, AStoppedLoadReportsNoProgress) {
  Hold("/plain");
  view_->Navigate(server_->Url("/plain"));
  ASSERT_TRUE(RunUntil([] { return server_->Hits("/plain") > 0; }));
  view_->Stop();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(view_->LoadProgress(), 0);
}

}  // namespace
}  // namespace vellor
