// A private window against the fake view and a fake history: its title,
// and that nothing of its browsing reaches the history, the settings store
// or the other windows' completion, while the favorites still complete.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtkmm/entry.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeHistoryStore.h"
#include "FakeWebView.h"
#include "TestDisplay.h"
#include "UserInput.h"
#include "WindowOverHistory.h"
#include "browse/rules/Permissions.h"
#include "favorites/rules/Favorites.h"
#include "settings/FileSettingsStore.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;

// Counts every call of the store, reads included.
class WatchedHistoryStore : public test::FakeHistoryStore {
 public:
  void RecordVisit(VisitRecord v) override {
    ++calls;
    FakeHistoryStore::RecordVisit(std::move(v));
  }
  void UpdateTitle(std::string url, std::string title) override {
    ++calls;
    FakeHistoryStore::UpdateTitle(std::move(url), std::move(title));
  }
  void QueryCompletions(std::vector<std::string> words, int limit, Reply<std::vector<HistoryMatch>> reply) override {
    ++calls;
    FakeHistoryStore::QueryCompletions(std::move(words), limit, std::move(reply));
  }
  void TypedHosts(int limit, Reply<std::vector<std::string>> reply) override {
    ++calls;
    FakeHistoryStore::TypedHosts(limit, std::move(reply));
  }
  void ListVisits(std::vector<std::string> words, std::int64_t before_us, int limit,
                  Reply<std::vector<HistoryRow>> reply) override {
    ++calls;
    FakeHistoryStore::ListVisits(std::move(words), before_us, limit, std::move(reply));
  }
  void SetNoticeHandler(std::function<void(const HistoryNotice&)> handler) override {
    if (handler) ++calls;
    FakeHistoryStore::SetNoticeHandler(std::move(handler));
  }
  int calls = 0;
};

using PrivateWindowTest = test::WindowOverHistory<WatchedHistoryStore>;

struct TitleCase {
  const char* name;
  WindowKind kind;
  const char* settled;  // the title once the page is idle
};

class PrivateTitleTest : public PrivateWindowTest, public testing::WithParamInterface<TitleCase> {};

// Only the suffix differs: the busy text is the same, and the poller and
// the settled page write the same title.
TEST_P(PrivateTitleTest, OnlyTheSuffixTellsTheWindowApart) {
  Open(GetParam().kind);
  EXPECT_EQ(form_->kind.IsPrivate(), GetParam().kind == WindowKind::kPrivate);
  view_->title = "ページ";
  view_->busy = true;
  form_->timTimer.SetEnabled(true);
  form_->timTimer_Timer();
  EXPECT_EQ(form_->get_title(), "接続中...");
  view_->busy = false;
  form_->timTimer_Timer();
  EXPECT_EQ(form_->get_title(), GetParam().settled);
  form_->caption.Set("");
  view_->FirePageSettled();
  EXPECT_EQ(form_->get_title(), GetParam().settled);
  // Stop writes the title at once, as everywhere.
  view_->title = "";
  form_->tbToolBar.Click(Command::kStop);
  EXPECT_EQ(form_->get_title(), std::string(GetParam().settled).substr(std::string("ページ").size()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PrivateTitleTest,
    testing::Values(TitleCase{"Ordinary", WindowKind::kOrdinary, "ページ - Vellor+"},
                    TitleCase{"Private", WindowKind::kPrivate, "ページ - Vellor+ (プライベート)"}),
    [](const testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

// The store is never touched: no visit, no title, no completion query, no
// typed host; the popup offers the favorites alone and nothing completes
// inline. Ctrl+H and Ctrl+Shift+Delete have nothing to show, and there is
// no 履歴 menu.
TEST_F(PrivateWindowTest, TheHistoryIsNeitherWrittenNorRead) {
  history_.RecordVisit({"https://guide.test/intro", "ガイド入門", g_get_real_time() - 3600'000'000LL, true});
  history_.recorded.clear();
  history_.calls = 0;
  store_.Apply(kFavoritesWriteApplication,
               {SettingsChange::Write(kFavoritesSection, "1", "https://fav.test/ガイド")});
  ASSERT_NO_FATAL_FAILURE(OpenTyping(WindowKind::kPrivate));
  EXPECT_EQ(form_->history.historyMenu, nullptr);
  EXPECT_FALSE(form_->history.ShowHistory());
  EXPECT_FALSE(form_->history.ShowClearData());
  ASSERT_NE(form_->history.completion, nullptr);

  Type("がいど");
  ASSERT_TRUE(test::RunUntil([&] { return form_->history.completion->PopupOpen(); }, 5s));
  test::Drain();
  EXPECT_EQ(PopupUrls(), std::vector<std::string>{"https://fav.test/ガイド"});
  form_->history.completion->ClosePopup();
  // A host typed before in an ordinary window does not complete here.
  entry_->set_text("");
  test::TypeText("gu");
  ASSERT_TRUE(test::RunUntil([&] { return entry_->get_text().raw().rfind("gu", 0) == 0; }, 5s));
  test::Drain();
  EXPECT_EQ(entry_->get_text(), "gu");

  entry_->set_text("http://secret.test/typed");
  int16_t enter = 13;
  form_->cboAddress_KeyPress(enter);
  view_->FireLoadCommitted("http://secret.test/typed");
  view_->title = "秘密";
  view_->FirePageSettled();
  // A tab of its own records nothing either.
  form_->tabCommands.NewTab();
  EXPECT_EQ(form_->pages.Current().visits, nullptr);
  view_->FireLoadCommitted("http://secret.test/tab");
  test::Drain();
  EXPECT_EQ(history_.calls, 0);
  EXPECT_TRUE(history_.recorded.empty());
}

// The same steps in an ordinary window do reach the store: the test above
// would see them.
TEST_F(PrivateWindowTest, AnOrdinaryWindowRecordsWhatAPrivateOneDoesNot) {
  ASSERT_NO_FATAL_FAILURE(OpenTyping(WindowKind::kOrdinary));
  EXPECT_NE(form_->history.historyMenu, nullptr);
  view_->FireLoadCommitted("http://secret.test/typed");
  ASSERT_EQ(history_.recorded.size(), 1u);
  EXPECT_GT(history_.calls, 0);
}

// A site's question is asked and answered, but no answer is kept: the box
// that would keep it is not offered, and the store holds nothing.
TEST_F(PrivateWindowTest, PermissionAnswersAreNotRemembered) {
  Open(WindowKind::kPrivate);
  form_->show();
  ASSERT_TRUE(test::WaitUntilDrawn(*form_));
  PermissionBar& bar = form_->pages.Current().barPermission;
  WebView::PermissionRequest request{1, "https://maps.example.org", "maps.example.org", PermissionKind::kLocation};
  view_->FirePermissionRequest(request);
  ASSERT_TRUE(bar.get_visible());
  EXPECT_FALSE(bar.chkRemember.get_visible());
  bar.chkRemember.set_active(true);  // even if it were ticked
  bar.Answer(true);
  EXPECT_EQ(view_->calls.back(), "AnswerPermission:1:allow");
  request.id = 2;
  view_->FirePermissionRequest(request);
  EXPECT_TRUE(bar.get_visible());  // asked again
  EXPECT_FALSE(RememberedPermissions(store_).Answer(request.origin, request.kind).has_value());
}

}  // namespace
}  // namespace vellor
