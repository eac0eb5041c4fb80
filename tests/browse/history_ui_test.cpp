// The window with a history: visits recorded per page, completion in the
// address box, and the store's faults said on the bar. Fake view, fake
// history.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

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
#include "browse/rules/WindowPlacement.h"
#include "favorites/rules/Favorites.h"
#include "history/rules/HistoryDays.h"
#include "history/rules/VisitRules.h"
#include "settings/BackgroundSaves.h"
#include "settings/FileSettingsStore.h"
#include "shell/frmBrowser.h"
#include "ui/Composition.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;

// Counts every call, to show when the store is first used.
class CountingHistoryStore : public test::FakeHistoryStore {
 public:
  void RecordVisit(VisitRecord v) override {
    ++calls;
    FakeHistoryStore::RecordVisit(std::move(v));
  }
  void QueryCompletions(std::vector<std::string> words, int limit, Reply<std::vector<HistoryMatch>> reply) override {
    ++calls;
    ++queries;
    FakeHistoryStore::QueryCompletions(std::move(words), limit, std::move(reply));
  }
  void TypedHosts(int limit, Reply<std::vector<std::string>> reply) override {
    ++calls;
    ++typed_hosts;
    FakeHistoryStore::TypedHosts(limit, std::move(reply));
  }
  int calls = 0, queries = 0, typed_hosts = 0;
};

class HistoryWindowTest : public test::WindowOverHistory<CountingHistoryStore> {
 public:
  void Seed(const std::string& url, const std::string& title, bool typed, int visits = 1) {
    for (int i = 0; i < visits; ++i) history_.RecordVisit({url, title, g_get_real_time() - 3600'000'000LL, typed});
    history_.recorded.clear();
  }
  bool PopupShows(const std::vector<std::string>& urls) {
    return test::RunUntil([&] { return form_->history.completion->PopupOpen() && PopupUrls() == urls; }, 5s);
  }
};

// --- Recording ----------------------------------------------------------------

struct VisitCase {
  const char* name;
  const char* uri;
  bool entered;     // the user pressed Enter in the address box first
  bool error_page;  // what committed is our page for a failed load
  bool recorded;
  bool typed;
};

class RecordVisitTest : public HistoryWindowTest, public testing::WithParamInterface<VisitCase> {};

TEST_P(RecordVisitTest, CommittedLoadIsRecordedWithItsTitle) {
  const VisitCase& c = GetParam();
  Open();
  FirstPage();
  if (c.entered) {
    entry_->set_text(c.uri);
    int16_t enter = 13;
    form_->cboAddress_KeyPress(enter);
    ASSERT_EQ(view_->calls, std::vector<std::string>{std::string("Navigate:") + c.uri});
  }
  view_->title = "";
  view_->FireLoadCommitted(c.uri, c.error_page);
  view_->title = "最終の題名";
  view_->FirePageSettled();
  if (!c.recorded) {
    EXPECT_TRUE(history_.recorded.empty());
    EXPECT_TRUE(history_.pages.empty());
    return;
  }
  ASSERT_EQ(history_.recorded.size(), 1u);
  EXPECT_EQ(history_.recorded[0].url, c.uri);
  EXPECT_EQ(history_.recorded[0].typed, c.typed);
  EXPECT_GT(history_.recorded[0].time_us, 0);
  ASSERT_EQ(history_.pages.size(), 1u);
  EXPECT_EQ(history_.pages[0].title, "最終の題名");
}

INSTANTIATE_TEST_SUITE_P(
    Loads, RecordVisitTest,
    testing::Values(VisitCase{"TypedAddress", "http://docs.test/a", true, false, true, true},
                    VisitCase{"FollowedLink", "https://docs.test/b", false, false, true, false},
                    VisitCase{"LocalFile", "file:///tmp/page.html", false, false, true, false},
                    VisitCase{"ErrorPage", "http://nowhere.test/", true, true, false, false},
                    VisitCase{"OwnPage", "vellor://start/", false, false, false, false},
                    VisitCase{"DataPage", "data:text/html,x", true, false, false, false},
                    VisitCase{"AboutPage", "about:blank", false, false, false, false}),
    [](const testing::TestParamInfo<VisitCase>& info) { return std::string(info.param.name); });

// Typed counts for the one load that follows Enter; every page records on
// its own, and nothing touches the store before the first page's title.
TEST_F(HistoryWindowTest, TypedOnceAndEveryPageRecords) {
  Open();
  // Typing before the first page's title completes nothing yet.
  form_->show();
  entry_->grab_focus();
  Type("docs");
  test::Drain();
  EXPECT_EQ(history_.calls, 0);
  FirstPage();
  EXPECT_EQ(history_.typed_hosts, 1);

  entry_->set_text("http://docs.test/typed");
  int16_t enter = 13;
  form_->cboAddress_KeyPress(enter);
  view_->FireLoadCommitted("http://docs.test/typed");
  view_->FireLoadCommitted("http://docs.test/link");
  // A page not shown records its own loads too.
  std::unique_ptr<Page> other = form_->pages.NewPage();
  view_->FireLoadCommitted("http://docs.test/other");
  ASSERT_EQ(history_.recorded.size(), 3u);
  EXPECT_TRUE(history_.recorded[0].typed);
  EXPECT_FALSE(history_.recorded[1].typed);
  EXPECT_FALSE(history_.recorded[2].typed);
  EXPECT_EQ(history_.recorded[2].url, "http://docs.test/other");
  // A typed visit brings its host to inline completion.
  EXPECT_EQ(history_.typed_hosts, 2);
}

// A page that loads before the first page's title (an address from the
// command line) is recorded only then, with that title: the store is not
// touched before.
TEST_F(HistoryWindowTest, VisitsBeforeTheFirstTitleWaitForIt) {
  Open();
  view_->FireLoadCommitted("http://docs.test/first");
  view_->title = "最初";
  view_->url = "http://docs.test/first";
  view_->FireStateChanged();
  EXPECT_EQ(history_.calls, 0);
  view_->FirePageSettled();
  ASSERT_EQ(history_.recorded.size(), 1u);
  EXPECT_EQ(history_.recorded[0].url, "http://docs.test/first");
  ASSERT_EQ(history_.pages.size(), 1u);
  EXPECT_EQ(history_.pages[0].title, "最初");
}

// The title a page takes later (a script sets it) reaches the store; one
// read while the next page loads does not.
TEST_F(HistoryWindowTest, TitleFollowsThePageUntilItMovesOn) {
  Open();
  FirstPage();
  view_->FireLoadCommitted("http://docs.test/a");
  view_->title = "一";
  view_->FirePageSettled();
  view_->title = "二";
  view_->FireStateChanged();
  ASSERT_EQ(history_.pages.size(), 1u);
  EXPECT_EQ(history_.pages[0].title, "二");
  view_->busy = true;
  view_->url = "http://docs.test/b";
  view_->title = "次のページ";
  view_->FireStateChanged();
  EXPECT_EQ(history_.pages[0].title, "二");
}

// --- Completion -----------------------------------------------------------------

TEST_F(HistoryWindowTest, PopupListsMatchesAndEnterOpensTheSelection) {
  Seed("https://guide.test/intro", "ガイド入門", false, 3);
  Seed("https://other.test/", "関係ない", false);
  Seed("https://guide.test/faq", "ガイド よくある質問", false);
  store_.Apply(kFavoritesWriteApplication,
               {SettingsChange::Write(kFavoritesSection, "1", "https://fav.test/ガイド")});
  ASSERT_NO_FATAL_FAILURE(OpenTyping());

  // Hiragana finds katakana; the favorite comes first, marked.
  Type("がいど");
  ASSERT_TRUE(PopupShows({"https://fav.test/ガイド", "https://guide.test/intro", "https://guide.test/faq"}));
  EXPECT_TRUE(form_->history.completion->popup.Rows()[0].favorite);
  EXPECT_FALSE(form_->history.completion->popup.Rows()[1].favorite);
  EXPECT_EQ(form_->history.completion->popup.Rows()[1].title, "ガイド入門");
  EXPECT_EQ(form_->history.completion->popup.Selected(), -1);

  // Down twice, Up once: the first row; Enter opens it by Enter's road.
  test::SendKey(*entry_, GDK_KEY_Down);
  test::SendKey(*entry_, GDK_KEY_Down);
  test::SendKey(*entry_, GDK_KEY_Up);
  EXPECT_EQ(form_->history.completion->popup.Selected(), 0);
  test::SendKey(*entry_, GDK_KEY_Down);
  test::SendKey(*entry_, GDK_KEY_Return);
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:https://guide.test/intro"});
  EXPECT_FALSE(form_->history.completion->PopupOpen());
  view_->FireLoadCommitted("https://guide.test/intro");
  ASSERT_EQ(history_.recorded.size(), 1u);
  EXPECT_TRUE(history_.recorded[0].typed);

  // Without a selection Enter opens the text as typed.
  view_->calls.clear();
  entry_->grab_focus();
  Type("ガイド");
  ASSERT_TRUE(test::RunUntil([&] { return form_->history.completion->PopupOpen(); }, 5s));
  test::SendKey(*entry_, GDK_KEY_Return);
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:ガイド"});

  // A click on a row opens it.
  view_->calls.clear();
  entry_->grab_focus();
  Type("よくある");
  ASSERT_TRUE(PopupShows({"https://guide.test/faq"}));
  form_->history.completion->popup.list.get_row_at_index(0)->activate();
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:https://guide.test/faq"});
}

// The texts the popup's visible rows show, one "mark|title|address" a row.
std::vector<std::string> ShownRows(CompletionPopup& popup) {
  std::vector<std::string> rows;
  for (Gtk::Widget* row : popup.list.get_children()) {
    if (!row->get_visible()) continue;
    std::string text;
    std::vector<Gtk::Widget*> todo{row};
    while (!todo.empty()) {
      Gtk::Widget* w = todo.back();
      todo.pop_back();
      if (auto* label = dynamic_cast<Gtk::Label*>(w)) text = label->get_text() + "|" + text;
      if (auto* box = dynamic_cast<Gtk::Container*>(w))
        for (Gtk::Widget* child : box->get_children()) todo.push_back(child);
    }
    rows.push_back(text.substr(0, text.size() - 1));
  }
  return rows;
}

// The rows' widgets are kept from one answer to the next: each answer still
// shows its own rows and no more, and the popup is only as tall as they are.
TEST_F(HistoryWindowTest, EachAnswerShowsItsOwnRowsOnly) {
  Seed("https://guide.test/intro", "guide intro", false, 3);
  Seed("https://guide.test/faq", "", false, 2);
  Seed("https://guide.test/news", "guide news", false);
  store_.Apply(kFavoritesWriteApplication,
               {SettingsChange::Write(kFavoritesSection, "1", "https://fav.test/guide")});
  ASSERT_NO_FATAL_FAILURE(OpenTyping());
  CompletionPopup& popup = form_->history.completion->popup;

  Type("guide");
  ASSERT_TRUE(PopupShows({"https://fav.test/guide", "https://guide.test/intro", "https://guide.test/faq",
                          "https://guide.test/news"}));
  ASSERT_TRUE(test::WaitUntilDrawn(popup));
  // A page without a title shows its address in the title's place.
  EXPECT_EQ(ShownRows(popup), (std::vector<std::string>{
                                  "★|https://fav.test/guide|https://fav.test/guide", "|guide intro|https://guide.test/intro",
                                  "|https://guide.test/faq|https://guide.test/faq",
                                  "|guide news|https://guide.test/news"}));
  const int four_rows = popup.get_height();

  Type("guide news");
  ASSERT_TRUE(PopupShows({"https://guide.test/news"}));
  EXPECT_EQ(ShownRows(popup), std::vector<std::string>{"|guide news|https://guide.test/news"});
  ASSERT_TRUE(test::RunUntil([&] { return popup.get_height() < four_rows; }, 5s));

  Type("guide");
  ASSERT_TRUE(PopupShows({"https://fav.test/guide", "https://guide.test/intro", "https://guide.test/faq",
                          "https://guide.test/news"}));
  EXPECT_EQ(ShownRows(popup).size(), 4u);
  EXPECT_EQ(ShownRows(popup)[0], "★|https://fav.test/guide|https://fav.test/guide");
  ASSERT_TRUE(test::RunUntil([&] { return popup.get_height() == four_rows; }, 5s));
}

TEST_F(HistoryWindowTest, FirstEscClosesThePopupAndShiftDeleteForgetsARow) {
  Seed("https://guide.test/a", "guide a", false, 2);
  Seed("https://guide.test/b", "guide b", false);
  ASSERT_NO_FATAL_FAILURE(OpenTyping());
  Type("guide");
  ASSERT_TRUE(PopupShows({"https://guide.test/a", "https://guide.test/b"}));

  test::SendKey(*entry_, GDK_KEY_Down);
  test::SendKey(*entry_, GDK_KEY_Delete, GDK_SHIFT_MASK);
  EXPECT_EQ(history_.deleted_urls, std::vector<std::string>{"https://guide.test/a"});
  EXPECT_EQ(PopupUrls(), std::vector<std::string>{"https://guide.test/b"});
  EXPECT_EQ(entry_->get_text(), "guide");  // the key did not edit the box

  // The first Esc closes the popup and keeps the text; the second gives it up.
  test::SendKey(*entry_, GDK_KEY_Escape);
  EXPECT_FALSE(form_->history.completion->PopupOpen());
  EXPECT_EQ(entry_->get_text(), "guide");
  test::SendKey(*entry_, GDK_KEY_Escape);
  EXPECT_EQ(entry_->get_text(), "");
  EXPECT_TRUE(view_->calls.empty());
}

// An answer for text the box no longer holds is dropped; a page's address
// coming into the box completes nothing.
TEST_F(HistoryWindowTest, OnlyTheNewestTextIsAnswered) {
  Seed("https://guide.test/a", "guide", false);
  ASSERT_NO_FATAL_FAILURE(OpenTyping());
  history_.Hold();
  Type("guide");
  Type("zzqx");
  history_.Release();
  test::Drain();
  EXPECT_FALSE(form_->history.completion->PopupOpen());

  const int queries = history_.queries;
  entry_->grab_focus();
  form_->cboAddress.Restore("https://guide.test/a");
  view_->url = "https://guide.test/a";
  view_->FirePageSettled();
  test::Drain();
  EXPECT_EQ(history_.queries, queries);
  EXPECT_FALSE(form_->history.completion->PopupOpen());
}

// While an input method composes nothing is matched; its committed text is.
TEST_F(HistoryWindowTest, CompositionCompletesOnlyOnceCommitted) {
  Seed("https://guide.test/a", "guide あ", false);
  ASSERT_NO_FATAL_FAILURE(OpenTyping());
  Type("gu");
  ASSERT_TRUE(PopupShows({"https://guide.test/a"}));
  const int queries = history_.queries;
  test::PressKeys({"ctrl+shift+u", "3", "0", "4", "2"});
  ASSERT_TRUE(test::RunUntil([&] { return IsComposing(entry_); }));
  test::PressKeys({"Down"});
  test::Drain();
  EXPECT_EQ(history_.queries, queries);
  EXPECT_EQ(form_->history.completion->popup.Selected(), -1);
  test::PressKeys({"Return"});  // confirms あ
  ASSERT_TRUE(test::RunUntil([&] { return entry_->get_text() == "guあ"; }, 5s));
  EXPECT_TRUE(view_->calls.empty());
  ASSERT_TRUE(test::RunUntil([&] { return history_.queries > queries; }, 5s));
}

TEST_F(HistoryWindowTest, TypedHostCompletesInlineWithTheAddedPartSelected) {
  Seed("https://docs.example.org/guide", "docs", /*typed=*/true);
  ASSERT_NO_FATAL_FAILURE(OpenTyping());
  ASSERT_TRUE(test::RunUntil([&] { return history_.typed_hosts > 0; }));
  test::Drain();
  test::TypeText("do");
  ASSERT_TRUE(test::RunUntil([&] { return entry_->get_text() == "docs.example.org"; }, 5s));
  int start = 0, end = 0;
  ASSERT_TRUE(entry_->get_selection_bounds(start, end));
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, 16);
  // Typing on over the selection keeps completing; deleting does not.
  test::TypeText("c");
  ASSERT_TRUE(test::RunUntil([&] { return entry_->get_selection_bounds(start, end) && start == 3; }, 5s));
  EXPECT_EQ(entry_->get_text(), "docs.example.org");
  test::PressKeys({"BackSpace"});
  ASSERT_TRUE(test::RunUntil([&] { return entry_->get_text() == "doc"; }, 5s));
  test::Drain();
  EXPECT_EQ(entry_->get_text(), "doc");
}

// --- The history window and clearing ----------------------------------------------

std::int64_t UtcOffsetNow() {
  GDateTime* now = g_date_time_new_now_local();
  const std::int64_t offset = g_date_time_get_utc_offset(now);
  g_date_time_unref(now);
  return offset;
}

TEST_F(HistoryWindowTest, HistoryWindowGroupsByDayFiltersOpensAndDeletes) {
  constexpr std::int64_t kDay = 86400LL * 1000000;
  const std::int64_t now = g_get_real_time();
  history_.RecordVisit({"https://a.test/today", "今日のページ", now - 1000, false});
  history_.RecordVisit({"https://a.test/yesterday", "昨日の記事", now - kDay, false});
  history_.RecordVisit({"https://a.test/older", "古い記事", now - 3 * kDay, false});
  Open();
  form_->show();
  FirstPage();
  // After お気に入り in the menu bar.
  auto items = form_->favorites.mf.get_parent()->get_children();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], &form_->favorites.mf);
  EXPECT_EQ(items[1], &form_->history.historyMenu->mnuHistory);
  EXPECT_FALSE(form_->history.historyMenu->mnuClosedTabs.get_sensitive());

  test::SendKey(view_->area, GDK_KEY_h, GDK_CONTROL_MASK);
  ASSERT_TRUE(form_->history.frmHistory);
  HistoryWindow& window = *form_->history.frmHistory;
  EXPECT_TRUE(window.get_visible());
  EXPECT_EQ(window.get_title(), "履歴");
  ASSERT_TRUE(test::RunUntil([&] { return window.Listed().size() == 3; }));
  EXPECT_EQ(window.Headings(),
            (std::vector<std::string>{"今日", "昨日", HistoryDayHeading(now - 3 * kDay, now, UtcOffsetNow())}));
  EXPECT_EQ(window.Listed()[1].title, "昨日の記事");

  // Filtered as the user types.
  window.txtSearch.set_text("記事");
  ASSERT_TRUE(test::RunUntil([&] { return window.Listed().size() == 2; }));
  window.txtSearch.set_text("古い");
  ASSERT_TRUE(test::RunUntil([&] { return window.Listed().size() == 1; }));
  EXPECT_EQ(window.Headings().size(), 1u);

  // Enter (an activated row) opens it in the page.
  view_->calls.clear();
  Gtk::TreeModel::Path row("0:0");
  window.lstHistory.row_activated(row, *window.lstHistory.get_column(0));
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:https://a.test/older"});

  // A middle click opens it too; without tabs, in the page.
  view_->calls.clear();
  window.show();
  ASSERT_TRUE(test::WaitUntilDrawn(window));
  Gdk::Rectangle cell;
  window.lstHistory.get_cell_area(row, *window.lstHistory.get_column(1), cell);
  GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
  press->button.window = GDK_WINDOW(g_object_ref(window.lstHistory.get_bin_window()->gobj()));
  press->button.x = cell.get_x() + 4;
  press->button.y = cell.get_y() + cell.get_height() / 2;
  press->button.button = 2;
  press->button.send_event = TRUE;
  gdk_event_set_device(press, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(press);
  gdk_event_free(press);
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:https://a.test/older"});

  // Down in the box goes to the first visit, past its heading; Enter opens it.
  view_->calls.clear();
  window.present();
  ASSERT_TRUE(test::RunUntil([&] { return window.is_active(); }));
  test::SendKey(window.txtSearch, GDK_KEY_Down);
  EXPECT_TRUE(window.lstHistory.is_focus());
  test::SendKeyToFocus(window.lstHistory, GDK_KEY_Return);
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:https://a.test/older"});

  // Delete removes the selected visits; the list follows.
  window.txtSearch.set_text("");
  ASSERT_TRUE(test::RunUntil([&] { return window.Listed().size() == 3; }));
  window.lstHistory.get_selection()->select(Gtk::TreeModel::Path("0:0"));
  window.lstHistory.get_selection()->select(Gtk::TreeModel::Path("1:0"));
  test::SendKey(window.lstHistory, GDK_KEY_Delete);
  ASSERT_TRUE(test::RunUntil([&] { return window.Listed().size() == 1; }));
  EXPECT_EQ(window.Listed()[0].url, "https://a.test/older");
  EXPECT_EQ(history_.visits.size(), 1u);
}

struct ClearCase {
  const char* name;
  ClearSpan span;
  bool history, cookies, cache;
  unsigned kinds;  // what the engine is asked to clear; 0: not asked
  bool permissions = false;
};

class ClearDataTest : public HistoryWindowTest, public testing::WithParamInterface<ClearCase> {};

TEST_P(ClearDataTest, TheChosenDataOfTheChosenSpanGoes) {
  const ClearCase& c = GetParam();
  history_.RecordVisit({"https://recent.test/page", "", g_get_real_time() - 1000, false});
  history_.RecordVisit({"https://old.test/page", "", g_get_real_time() - 3 * 86400LL * 1000000, false});
  RememberedPermissions(store_).Remember("https://old.test:443", PermissionKind::kLocation, true);
  BackgroundSaves::Shared().Finish();
  Open();
  form_->show();
  FirstPage();
  view_->calls.clear();
  test::SendKey(view_->area, GDK_KEY_Delete, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  ASSERT_TRUE(form_->history.dlgClearData);
  ClearDataDialog& dialog = *form_->history.dlgClearData;
  EXPECT_TRUE(dialog.get_visible());
  EXPECT_EQ(dialog.get_title(), "閲覧データの消去");
  EXPECT_EQ(dialog.cmdClear->get_label(), "消去");
  (c.span == ClearSpan::kAll ? dialog.optAll : c.span == ClearSpan::kToday ? dialog.optToday : dialog.optLastHour)
      .set_active(true);
  dialog.chkHistory.set_active(c.history);
  dialog.chkCookies.set_active(c.cookies);
  dialog.chkCache.set_active(c.cache);
  EXPECT_FALSE(dialog.chkPermissions.get_active());
  dialog.chkPermissions.set_active(c.permissions);
  const std::int64_t before = g_get_real_time();
  dialog.cmdClear->clicked();
  const std::int64_t after = g_get_real_time();
  EXPECT_FALSE(dialog.get_visible());

  const std::int64_t offset = UtcOffsetNow();
  const std::int64_t earliest = ClearSpanStart(c.span, before, offset);
  const std::int64_t latest = ClearSpanStart(c.span, after, offset);
  if (c.history) {
    ASSERT_EQ(history_.cleared_from.size(), 1u);
    EXPECT_GE(history_.cleared_from[0], earliest);
    EXPECT_LE(history_.cleared_from[0], latest);
  } else {
    EXPECT_TRUE(history_.cleared_from.empty());
  }
  // Remembered answers are of no time: all go, or none.
  BackgroundSaves::Shared().Finish();
  EXPECT_EQ(RememberedPermissions(store_).Answer("https://old.test:443", PermissionKind::kLocation),
            c.permissions ? std::nullopt : std::optional<bool>(true));
  if (!c.kinds) {
    EXPECT_TRUE(view_->calls.empty());
    return;
  }
  // From a time on, the engine hears the sites visited since (asked of the
  // history before it is cleared).
  ASSERT_TRUE(test::RunUntil([&] { return !view_->calls.empty(); }));
  ASSERT_EQ(view_->calls.size(), 1u);
  const std::string prefix = "ClearData:" + std::to_string(c.kinds) + ":";
  ASSERT_EQ(view_->calls[0].rfind(prefix, 0), 0u) << view_->calls[0];
  const std::string rest = view_->calls[0].substr(prefix.size());
  const std::int64_t since = std::stoll(rest.substr(0, rest.find(':')));
  const std::string sites = rest.substr(rest.find(':') + 1);
  if (c.span == ClearSpan::kAll) {
    EXPECT_EQ(since, 0);
    EXPECT_EQ(sites, "");
  } else {
    EXPECT_GE(since, earliest);
    EXPECT_LE(since, latest);
    EXPECT_EQ(sites, "recent.test");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ClearDataTest,
    testing::Values(ClearCase{"LastHourEverything", ClearSpan::kLastHour, true, true, true,
                              WebView::kCookiesAndSiteData | WebView::kCache},
                    ClearCase{"TodaysHistoryOnly", ClearSpan::kToday, true, false, false, 0},
                    ClearCase{"TodaysCookies", ClearSpan::kToday, false, true, false, WebView::kCookiesAndSiteData},
                    ClearCase{"AllCookiesNotTheCache", ClearSpan::kAll, false, true, false,
                              WebView::kCookiesAndSiteData},
                    ClearCase{"AllOfTheCache", ClearSpan::kAll, false, false, true, WebView::kCache},
                    ClearCase{"LastHoursPermissions", ClearSpan::kLastHour, false, false, false, 0, true}),
    [](const testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

// The history outlives the window: answers and notices that come after the
// window has gone reach nothing.
TEST_F(HistoryWindowTest, LateAnswersAfterTheWindowHasGoneAreDropped) {
  Seed("https://guide.test/a", "guide", false);
  ASSERT_NO_FATAL_FAILURE(OpenTyping());
  history_.Hold();
  Type("guide");
  ASSERT_TRUE(form_->history.ShowHistory());
  ASSERT_TRUE(form_->history.ShowClearData());
  form_->history.dlgClearData->optToday.set_active(true);
  form_->history.dlgClearData->cmdClear->clicked();
  history_.Notice({.kind = HistoryNotice::Kind::kLocked, .file = "history.sqlite", .kept_as = "", .reason = ""});
  form_.reset();
  history_.Release();
  test::Drain();
  history_.Notice({.kind = HistoryNotice::Kind::kDamaged, .file = "history.sqlite", .kept_as = "x", .reason = ""});
  test::Drain();
  EXPECT_EQ(history_.cleared_from.size(), 1u);
}

// The history window opens whole on the screen and beside the browser,
// even from a small window near the screen's bottom corners, where the
// window manager would put it over the browser or partly off the screen.
TEST_F(HistoryWindowTest, TheWindowOpensOnTheScreenBesideTheBrowser) {
  auto frame = [](Gtk::Window& w) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(w.get_window()->gobj(), &r);
    return r;
  };
  GdkRectangle work{};
  gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &work);
  for (bool at_right : {false, true}) {
    SCOPED_TRACE(at_right ? "bottom right: on its left" : "bottom left: on its right");
    Open();
    form_->move(at_right ? work.x + work.width - 360 : work.x + 20, work.y + work.height - 360);
    form_->show();
    ASSERT_TRUE(test::RunUntil([&] { return form_->get_realized() && frame(*form_).y > work.height / 2; }));
    FirstPage();
    const GdkRectangle browser = frame(*form_);
    ASSERT_TRUE(form_->history.ShowHistory());
    HistoryWindow& window = *form_->history.frmHistory;
    auto placed = [&] {
      if (!window.get_realized()) return false;
      const GdkRectangle r = frame(window);
      const bool beside = at_right ? r.x + r.width + kBesideGap == browser.x
                                   : r.x == browser.x + browser.width + kBesideGap;
      return beside && r.y >= work.y && r.y + r.height <= work.y + work.height;
    };
    EXPECT_TRUE(test::RunUntil(placed)) << frame(window).x << "," << frame(window).y << " " << frame(window).width
                                        << "x" << frame(window).height << " beside " << browser.x << ","
                                        << browser.y << " " << browser.width;
    form_.reset();
    test::Drain();
  }
}

// --- Faults ---------------------------------------------------------------------

TEST_F(HistoryWindowTest, EachKindOfFaultIsSaidOnce) {
  Open();
  HistoryNotice damaged{.kind = HistoryNotice::Kind::kDamaged, .file = "history.sqlite",
                        .kept_as = "history.sqlite.corrupt-1", .reason = ""};
  history_.Notice(damaged);
  ASSERT_TRUE(test::RunUntil([&] { return form_->barNotice.get_visible(); }));
  EXPECT_EQ(form_->barNotice.Text(), HistoryNoticeText(damaged));
  form_->barNotice.Close();
  history_.Notice(damaged);
  test::Drain();
  EXPECT_FALSE(form_->barNotice.get_visible());
  HistoryNotice full{.kind = HistoryNotice::Kind::kNotWritable, .file = "history.sqlite", .kept_as = "", .reason = "空きがありません"};
  history_.Notice(full);
  ASSERT_TRUE(test::RunUntil([&] { return form_->barNotice.get_visible(); }));
  EXPECT_EQ(form_->barNotice.Text(), HistoryNoticeText(full));
}

}  // namespace
}  // namespace vellor
