// The windows' side of the saved session, against fake web views and a fake
// store: what is saved and when, the clean end, and the bar that brings the
// tabs of a run that did not end normally back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakeSessionStore.h"
#include "FakeWebView.h"
#include "Program.h"
#include "TestDisplay.h"
#include "history/rules/HistoryNotices.h"
#include "shell/SessionKeeper.h"
#include "shell/rules/Twips.h"

namespace vellor {
namespace {

using test::FakeWebView;
using test::RunUntil;

FakeWebView& ViewOf(Page& page) { return static_cast<FakeWebView&>(page.brwWebBrowser.View()); }

// A page as the engine shows it once loaded: address, title, list.
void Load(Page& page, const std::string& name) {
  FakeWebView& view = ViewOf(page);
  view.title = name;
  view.session = "list:" + name;
  view.FireLoadCommitted("http://" + name + ".test/");
  view.FirePageSettled();
}

SessionTab Tab(const std::string& name) { return {"list:" + name, "http://" + name + ".test/", name}; }

class SessionTest : public test::ProgramTest<> {
 protected:
  // Starts the program with the store; the first page settles at the start
  // page, and the last run is read.
  frmBrowser& StartKept() {
    module_ = std::make_unique<Module1>(*store_, test::MakeFakeViews(view_));
    module_->KeepSession(session_);
    module_->Main();
    frmBrowser& form = *module_->MainWindow();
    EXPECT_TRUE(test::WaitUntilStarted(form));
    Load(form.pages.Current(), "start");
    EXPECT_TRUE(RunUntil([&] { return Keeper().PreviousRead(); }));
    return form;
  }
  SessionKeeper& Keeper() { return *module_->Keeper(); }

  // Waits for the save of a change; it must be a new one.
  testing::AssertionResult NextSave() {
    const std::size_t before = session_.changes.size();
    if (!RunUntil([&] { return session_.changes.size() > before; }))
      return testing::AssertionFailure() << "nothing saved";
    return testing::AssertionSuccess();
  }
  const Session& Saved() const { return session_.changes.back(); }
  // Each window's tab titles, then the current tab's index.
  std::vector<std::vector<std::string>> Titles() const {
    std::vector<std::vector<std::string>> titles;
    for (const SessionWindow& window : Saved().windows) {
      titles.emplace_back();
      for (const SessionTab& tab : window.tabs) titles.back().push_back(tab.title);
      titles.back().push_back(std::to_string(window.current));
    }
    return titles;
  }
  NoticeBar* RestoreBar() {
    for (const auto& bar : module_->Bars().Bars())
      if (bar->Text() == kLastRunEndedBadly) return bar.get();
    return nullptr;
  }

  test::FakeSessionStore session_;
};

TEST_F(SessionTest, NothingIsReadOrSavedBeforeTheFirstPageHasSettled) {
  module_ = std::make_unique<Module1>(*store_, test::MakeFakeViews(view_));
  module_->KeepSession(session_);
  module_->Main();
  ASSERT_TRUE(test::WaitUntilStarted(*module_->MainWindow()));
  test::Drain();
  EXPECT_FALSE(Keeper().PreviousRead());
  EXPECT_TRUE(session_.changes.empty());
  Load(module_->MainWindow()->pages.Current(), "start");
  ASSERT_TRUE(NextSave());
  EXPECT_EQ(Saved(), (Session{{{{Tab("start")}, 0}}}));
}

// The first tab closed before it settled: the first page that does settle
// starts the saving, so the run is still kept.
TEST_F(SessionTest, TheFirstPageToSettleStartsTheSavingWhicheverTabItIs) {
  module_ = std::make_unique<Module1>(*store_, test::MakeFakeViews(view_));
  module_->KeepSession(session_);
  module_->Main();
  frmBrowser& form = *module_->MainWindow();
  ASSERT_TRUE(test::WaitUntilStarted(form));
  Page& second = form.pages.OpenPage(nullptr, /*background=*/false, /*next_to_current=*/true);
  form.pages.ClosePage(form.pages.PageAt(0));
  test::Drain();
  EXPECT_FALSE(Keeper().PreviousRead());
  Load(second, "b");
  ASSERT_TRUE(RunUntil([&] { return Keeper().PreviousRead(); }));
  ASSERT_TRUE(NextSave());
  EXPECT_EQ(Saved(), (Session{{{{Tab("b")}, 0}}}));
}

// Each change the user makes is saved: a table of them, one after the other
// on the same windows.
TEST_F(SessionTest, EachChangeIsSaved) {
  frmBrowser& form = StartKept();
  ASSERT_TRUE(NextSave());
  frmBrowser* second = nullptr;
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<std::vector<std::string>> titles;
  } steps[] = {
      {"tab opened", [&] { Load(form.pages.OpenPage(nullptr, true, false), "b"); }, {{"start", "b", "0"}}},
      {"navigated", [&] { Load(form.pages.PageAt(0), "a"); }, {{"a", "b", "0"}}},
      {"retitled",
       [&] {
         ViewOf(form.pages.PageAt(1)).title = "b2";
         ViewOf(form.pages.PageAt(1)).FireStateChanged();
       },
       {{"a", "b2", "0"}}},
      {"current tab changed", [&] { form.pages.ShowPage(form.pages.PageAt(1)); }, {{"a", "b2", "1"}}},
      {"tab moved", [&] { form.pages.Tabs().reorder_child(form.pages.PageAt(1).picView, 0); }, {{"b2", "a", "0"}}},
      {"window opened",
       [&] {
         second = &module_->OpenWindow(form);
         Load(second->pages.Current(), "c");
       },
       {{"b2", "a", "0"}, {"c", "0"}}},
      {"tab closed", [&] { form.pages.ClosePage(form.pages.PageAt(1)); }, {{"b2", "0"}, {"c", "0"}}},
      {"window closed", [&] { second->close(); }, {{"b2", "0"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    ASSERT_TRUE(NextSave());
    EXPECT_EQ(Titles(), step.titles);
  }
  // Each tab with its list and address as the view gives them.
  EXPECT_EQ(Saved().windows[0].tabs[0], (SessionTab{"list:b", "http://b.test/", "b2"}));
}

// Many changes close together are read once; news that changes nothing saves
// nothing.
TEST_F(SessionTest, ChangesTogetherAreReadOnceAndNothingNewSavesNothing) {
  frmBrowser& form = StartKept();
  ASSERT_TRUE(NextSave());
  const std::size_t before = session_.changes.size();
  for (int i = 0; i < 20; ++i) Load(form.pages.Current(), "p" + std::to_string(i));
  ASSERT_TRUE(NextSave());
  EXPECT_EQ(session_.changes.size(), before + 1);
  EXPECT_EQ(Titles(), (std::vector<std::vector<std::string>>{{"p19", "0"}}));
  // The poller's news with nothing new: read, and not saved.
  for (int i = 0; i < 5; ++i) ViewOf(form.pages.Current()).FireStateChanged();
  EXPECT_TRUE(Keeper().ReadPending());
  ASSERT_TRUE(RunUntil([&] { return !Keeper().ReadPending(); }));
  test::Drain();
  EXPECT_EQ(session_.changes.size(), before + 1);
}

TEST_F(SessionTest, ClosingTheLastWindowEndsCleanlyOnce) {
  frmBrowser& form = StartKept();
  frmBrowser& second = module_->OpenWindow(form);
  ASSERT_TRUE(NextSave());
  second.close();
  test::Drain();
  EXPECT_EQ(session_.clean_marks, 0);  // one window is still open
  form.close();
  ASSERT_TRUE(RunUntil([&] { return session_.clean_marks == 1; }));
  Keeper().Ended();  // as the application's end does afterwards
  EXPECT_EQ(session_.clean_marks, 1);
}

// A run that never saved leaves the file to the next as the last run left
// it: nothing is marked clean.
TEST_F(SessionTest, ARunThatNeverSavedMarksNothing) {
  // A copy that handed its addresses to the running one: no window at all.
  module_ = std::make_unique<Module1>(*store_, test::MakeFakeViews(view_));
  module_->KeepSession(session_);
  Keeper().Ended();
  EXPECT_EQ(session_.clean_marks, 0);
  Stop();
  // The window closed before its first page was up.
  module_ = std::make_unique<Module1>(*store_, test::MakeFakeViews(view_));
  module_->KeepSession(session_);
  module_->Main();
  ASSERT_TRUE(test::WaitUntilStarted(*module_->MainWindow()));
  module_->MainWindow()->close();
  test::Drain();
  Keeper().Ended();
  EXPECT_EQ(session_.clean_marks, 0);
  EXPECT_TRUE(session_.changes.empty());
}

TEST_F(SessionTest, AfterACleanRunOrNoneNothingIsOffered) {
  for (bool clean : {true, false}) {
    SCOPED_TRACE(clean ? "clean, with tabs" : "not clean, nothing saved");
    session_.previous = {clean, clean ? Session{{{{Tab("old")}, 0}}} : Session{}};
    frmBrowser& form = StartKept();
    EXPECT_FALSE(Keeper().OfferShown());
    EXPECT_EQ(RestoreBar(), nullptr);
    EXPECT_EQ(form.pages.PageCount(), 1);
    Stop();
  }
}

// タブを復元: the first saved window's tabs take the untouched start page's
// place, the others come in new windows placed as Ctrl+N places them, each
// with its list and its current tab.
TEST_F(SessionTest, RestoreBringsEveryWindowBack) {
  session_.previous = {false, {{{{Tab("a"), Tab("b"), Tab("c")}, 1}, {{Tab("d"), Tab("e")}, 0}}}};
  frmBrowser& form = StartKept();
  ASSERT_TRUE(Keeper().OfferShown());
  NoticeBar* bar = RestoreBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->get_visible());
  ASSERT_EQ(bar->Buttons().size(), 1u);
  EXPECT_EQ(bar->Buttons()[0]->get_label(), kRestoreTabs);
  EXPECT_TRUE(bar->CloseButton()->get_visible());
  Page* start = &form.pages.Current();

  bar->Buttons()[0]->clicked();
  EXPECT_FALSE(bar->get_visible());
  EXPECT_EQ(session_.forgotten, 1);
  const std::vector<frmBrowser*> windows = module_->OpenWindows();
  ASSERT_EQ(windows.size(), 2u);
  const std::vector<std::vector<std::string>> lists = {{"list:a", "list:b", "list:c"}, {"list:d", "list:e"}};
  for (std::size_t w = 0; w < windows.size(); ++w) {
    SCOPED_TRACE(w);
    ASSERT_EQ(windows[w]->pages.PageCount(), static_cast<int>(lists[w].size()));
    for (std::size_t t = 0; t < lists[w].size(); ++t)
      EXPECT_EQ(ViewOf(windows[w]->pages.PageAt(t)).calls.back(), "RestoreSession:" + lists[w][t]);
  }
  EXPECT_EQ(&form.pages.PageAt(0), start);
  EXPECT_EQ(&form.pages.Current(), &form.pages.PageAt(1));
  EXPECT_EQ(&windows[1]->pages.Current(), &windows[1]->pages.PageAt(0));
  const float step = PixelsToTwips(30, TwipsPerPixel());
  EXPECT_EQ(windows[1]->Left(), form.Left() + step);
  EXPECT_EQ(windows[1]->Top(), form.Top() + step);
}

TEST_F(SessionTest, ATouchedFirstWindowKeepsItsTabsAndTheSavedOnesFollow) {
  session_.previous = {false, {{{{Tab("a"), {"", "http://gone.test/", "gone"}}, 0}}}};
  frmBrowser& form = StartKept();
  Load(form.pages.Current(), "mine");  // the user went on before answering
  ASSERT_NE(RestoreBar(), nullptr);
  RestoreBar()->Buttons()[0]->clicked();
  ASSERT_EQ(form.pages.PageCount(), 3);
  EXPECT_EQ(ViewOf(form.pages.PageAt(0)).title, "mine");
  EXPECT_EQ(ViewOf(form.pages.PageAt(1)).calls.back(), "RestoreSession:list:a");
  // A list the engine cannot take back opens the tab's address instead.
  EXPECT_EQ(ViewOf(form.pages.PageAt(2)).calls.back(), "Navigate:http://gone.test/");
  EXPECT_EQ(&form.pages.Current(), &form.pages.PageAt(1));
}

TEST_F(SessionTest, CloseForgetsTheLastRunsTabs) {
  session_.previous = {false, {{{{Tab("a")}, 0}}}};
  frmBrowser& form = StartKept();
  ASSERT_NE(RestoreBar(), nullptr);
  ASSERT_TRUE(NextSave());
  RestoreBar()->CloseButton()->clicked();
  EXPECT_FALSE(RestoreBar()->get_visible());
  EXPECT_FALSE(Keeper().OfferShown());
  EXPECT_EQ(session_.forgotten, 1);
  EXPECT_EQ(form.pages.PageCount(), 1);
  // Saved again without them though nothing else changed.
  ASSERT_TRUE(NextSave());
  EXPECT_EQ(Titles(), (std::vector<std::vector<std::string>>{{"start", "0"}}));
}

TEST_F(SessionTest, ADamagedFileIsToldOnABar) {
  StartKept();
  const HistoryNotice damaged{HistoryNotice::Kind::kDamaged, "/p/session.json", "/p/session.json.corrupt-1", {}};
  session_.notice(damaged);
  const auto& bars = module_->Bars().Bars();
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.back()->Text(), SessionNoticeText(damaged));
  EXPECT_TRUE(bars.back()->get_visible());
}

// A private window and its tabs are no part of the saved session, and what
// happens in it saves nothing; the ordinary windows' changes are saved
// without it.
TEST_F(SessionTest, PrivateWindowsAreLeftOut) {
  frmBrowser& form = StartKept();
  ASSERT_TRUE(NextSave());
  module_->SetPrivateViews([] { return std::unique_ptr<WebView>(std::make_unique<FakeWebView>()); });
  frmBrowser* secret = module_->OpenPrivateWindow(form);
  ASSERT_NE(secret, nullptr);
  Load(secret->pages.Current(), "secret");
  Load(secret->pages.OpenPage(nullptr, false, false), "secret2");
  test::Drain();
  const std::size_t saves = session_.changes.size();
  Load(form.pages.OpenPage(nullptr, true, false), "b");
  ASSERT_TRUE(NextSave());
  EXPECT_EQ(Titles(), (std::vector<std::vector<std::string>>{{"start", "b", "0"}}));
  EXPECT_EQ(session_.changes.size(), saves + 1);
}

}  // namespace
}  // namespace vellor
