// The window's pages on their own, with no window: what they ask of the
// window through their hooks, and when.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeWebView.h"
#include "TestDisplay.h"
#include "browse/WindowPages.h"

namespace vellor {
namespace {

class WindowPagesTest : public testing::Test {
 public:
  WindowPagesTest()
      : pages_(area_, {.make_view = [] { return std::unique_ptr<WebView>(std::make_unique<test::FakeWebView>()); },
                       .wire = [this](Page&) { log_.push_back("wire"); },
                       .put_aside =
                           [this](Page& previous) {
                             log_.push_back("aside " + Name(previous));
                             return typing_;
                           },
                       .shown = [this](Page& page) { log_.push_back("shown " + Name(page)); },
                       .watch = [this] { log_.push_back("watch"); },
                       .close_window = [this] { log_.push_back("close window"); }}) {
    Page& first = pages_.OpenFirst();
    area_.Place(pages_.Tabs(), first.brwWebBrowser, 45, 1095, 5400, 3855);
    first.AttachHangBar(area_);
    Name(first) = "A";
  }

  // Pages are told apart by their view's title.
  std::string& Name(Page& page) { return static_cast<test::FakeWebView&>(page.brwWebBrowser.View()).title; }
  Page& Open(const std::string& name, bool background, bool next_to_current) {
    Page& page = pages_.OpenPage(nullptr, background, next_to_current);
    // Named after the hooks ran for it: its own shown is logged unnamed.
    Name(page) = name;
    return page;
  }
  std::vector<std::string> Order() {
    std::vector<std::string> names;
    for (int i = 0; i < pages_.PageCount(); ++i) names.push_back(Name(pages_.PageAt(i)));
    return names;
  }

  ClientArea area_;
  bool typing_ = false;
  std::vector<std::string> log_;
  WindowPages pages_;
};

using Log = std::vector<std::string>;

TEST_F(WindowPagesTest, ShowingAPagePutsTheOldOneAsideBeforeTheWindowWritesTheNew) {
  EXPECT_EQ(log_, Log{"wire"});
  Page& b = Open("B", /*background=*/true, /*next_to_current=*/true);
  EXPECT_EQ(log_, (Log{"wire", "wire"})) << "a page in the background is not shown";
  log_.clear();

  pages_.ShowPage(b);
  EXPECT_EQ(log_, (Log{"aside A", "shown B"}));
  EXPECT_TRUE(pages_.IsShown(&b));
  log_.clear();

  // The shown page, and a page the window does not own, change nothing.
  pages_.ShowPage(b);
  std::unique_ptr<Page> stray = pages_.NewPage();
  log_.clear();
  pages_.ShowPage(*stray);
  EXPECT_EQ(log_, Log{});
  EXPECT_TRUE(pages_.IsShown(&b));
}

TEST_F(WindowPagesTest, PagesOpenNextToTheCurrentOneInTheOrderTheyCame) {
  Open("B", /*background=*/true, /*next_to_current=*/true);
  Open("C", /*background=*/true, /*next_to_current=*/true);
  Open("Z", /*background=*/true, /*next_to_current=*/false);
  EXPECT_EQ(Order(), (Log{"A", "B", "C", "Z"}));
  // Showing another page starts the count again.
  pages_.ShowPage(pages_.PageAt(3));
  Open("Y", /*background=*/true, /*next_to_current=*/true);
  EXPECT_EQ(Order(), (Log{"A", "B", "C", "Z", "Y"}));
}

TEST_F(WindowPagesTest, ClosingGivesTheTabToTheRightOrLeftAndTheLastClosesTheWindow) {
  Open("B", /*background=*/true, /*next_to_current=*/false);
  Open("C", /*background=*/true, /*next_to_current=*/false);
  pages_.ShowPage(pages_.PageAt(1));
  log_.clear();

  pages_.ClosePage(pages_.Current());
  EXPECT_EQ(log_, (Log{"aside B", "shown C"}));
  EXPECT_EQ(Order(), (Log{"A", "C"}));
  log_.clear();
  pages_.ClosePage(pages_.Current());
  EXPECT_EQ(log_, (Log{"aside C", "shown A"}));
  log_.clear();

  pages_.ClosePage(pages_.Current());
  EXPECT_EQ(log_, Log{"close window"});
  EXPECT_EQ(pages_.PageCount(), 1) << "the window closes its last page itself";
}

TEST_F(WindowPagesTest, AReopenedPageComesBackWhereItWasAndTheWindowWatchesIt) {
  EXPECT_FALSE(pages_.ReopenClosedPage());
  Open("B", /*background=*/true, /*next_to_current=*/false);
  Open("C", /*background=*/true, /*next_to_current=*/false);
  static_cast<test::FakeWebView&>(pages_.PageAt(1).brwWebBrowser.View()).url = "http://b.test/";
  pages_.ClosePage(pages_.PageAt(1));
  log_.clear();

  ASSERT_TRUE(pages_.ReopenClosedPage());
  ASSERT_EQ(pages_.PageCount(), 3);
  ASSERT_GE(log_.size(), 3u);
  EXPECT_EQ(log_.front(), "wire");
  EXPECT_EQ(log_.back(), "watch") << "after the window wrote the page's state";
  EXPECT_TRUE(pages_.IsShown(&pages_.PageAt(1)));
  EXPECT_FALSE(pages_.ReopenClosedPage());
}

}  // namespace
}  // namespace vellor
