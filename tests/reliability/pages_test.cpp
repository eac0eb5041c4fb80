// Pages that try to trap the user, through the whole window with the real
// engine: a script that never ends, an alert() loop, a page that keeps
// polling after its window closed. Whatever the page does, what the user
// asks for next happens.
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/messagedialog.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>

#include "EngineProbe.h"
#include "LoopbackServer.h"
#include "Program.h"
#include "TestDisplay.h"
#include "browse/rules/ErrorPages.h"
#include "browse/rules/WindowTitle.h"
#include "favorites/Dialog.h"
#include "settings/FileSettingsStore.h"
#include "shell/Module1.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::RunUntil;

std::string Page(const std::string& title, const std::string& body = "") {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + title +
         "</title></head><body><p>" + title + "</p>" + body + "</body></html>";
}

// The request tells the test the script has got as far as its loop.
constexpr char kEndlessLoop[] =
    "<script>setTimeout(() => { const x = new XMLHttpRequest(); x.open('GET', '/looping', false);"
    " x.send(); for (;;) {} }, 50)</script>";
constexpr char kAlertLoop[] = "<script>setTimeout(() => { for (;;) alert('まだです'); }, 50)</script>";
constexpr char kPolling[] = "<script>setInterval(() => fetch('/tick'), 20)</script>";

int hostile_pages = 0;

class Figures : public testing::Environment {
 public:
  void TearDown() override {
    std::cout << "hostile pages tried: " << hostile_pages << std::endl;
  }
};
testing::Environment* const figures = testing::AddGlobalTestEnvironment(new Figures);

// Not even a zombie: its parent has seen it end.
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

class PagesTest : public test::ProgramTest<> {
 public:
  void SetUp() override {
    ProgramTest::SetUp();
    server_.Route("/ok", {200, Page("次のページ")});
    server_.Route("/loop", {200, Page("終わらないページ", kEndlessLoop)});
    server_.Route("/alerts", {200, Page("しつこいページ", kAlertLoop)});
    server_.Route("/poll", {200, Page("問い合わせるページ", kPolling)});
    server_.Route("/looping", {200, "", {{"Content-Type", "text/plain"}}});
    server_.Route("/tick", {200, "", {{"Content-Type", "text/plain"}}});
    form_ = &Start(&test::NewEngineView);
    ASSERT_TRUE(TitleBecomes("スタートページ" + std::string(kTitleSuffix)));
  }

  testing::AssertionResult TitleBecomes(const std::string& title) {
    return test::TitleBecomes(*form_, title);
  }
  void Enter(const std::string& address) { test::Enter(*form_, address); }
  void Press(const std::string& key) { EXPECT_TRUE(test::Press(*form_, key)); }

  // Loads the endless page and waits until its script spins.
  std::vector<pid_t> LoadEndlessPage() {
    ++hostile_pages;
    int before = server_.Hits("/looping");
    Enter(server_.Url("/loop"));
    EXPECT_TRUE(RunUntil([&] { return server_.Hits("/looping") > before; }));
    return test::OwnWebProcesses();
  }

  // The question our window asks for the page, if one shows.
  static Gtk::MessageDialog* PageQuestion() {
    for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
      auto* dialog = dynamic_cast<Gtk::MessageDialog*>(w);
      if (dialog && dialog->get_visible() && dialog->get_title() == "ページからのメッセージ")
        return dialog;
    }
    return nullptr;
  }

  static Gtk::CheckButton* SilenceBox(Gtk::MessageDialog& dialog) {
    Gtk::CheckButton* found = nullptr;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* check = dynamic_cast<Gtk::CheckButton*>(&w)) found = check;
      if (auto* container = dynamic_cast<Gtk::Container*>(&w))
        for (Gtk::Widget* child : container->get_children()) walk(*child);
    };
    walk(dialog);
    return found;
  }

  test::LoopbackServer server_;
  frmBrowser* form_ = nullptr;
};

struct Escape {
  const char* name;
  // Before it, the user has seen the bar (a key typed into the hung page).
  bool after_bar;
  std::function<void(PagesTest&)> act;
  const char* title;  // the page that shows afterwards
};

class EndlessPage : public PagesTest, public testing::WithParamInterface<Escape> {};

// Whatever the user does to leave, the spinning process is ended and the
// browser goes on.
TEST_P(EndlessPage, WhatTheUserAsksForNextHappens) {
  const Escape& e = GetParam();
  std::vector<pid_t> spinning = LoadEndlessPage();
  ASSERT_FALSE(spinning.empty());
  if (e.after_bar) {
    test::SendKey(form_->pages.Current().brwWebBrowser->Widget(), GDK_KEY_a);
    ASSERT_TRUE(RunUntil([&] { return form_->pages.Current().barHang.get_visible(); }, 15s));
    EXPECT_FALSE(form_->pages.Current().brwWebBrowser->Responsive());
    // Over the page, where the user sees it.
    EXPECT_TRUE(RunUntil([&] { return test::ShownOnScreen(form_->pages.Current().barHang); }));
  }
  e.act(*this);
  ASSERT_TRUE(TitleBecomes(std::string(e.title) + kTitleSuffix));
  EXPECT_FALSE(form_->pages.Current().barHang.get_visible());
  EXPECT_TRUE(form_->pages.Current().brwWebBrowser->Responsive());
  for (pid_t pid : spinning) EXPECT_TRUE(RunUntil([&] { return !Alive(pid); }, 2s)) << pid;
}

INSTANTIATE_TEST_SUITE_P(
    Leave, EndlessPage,
    testing::Values(
        Escape{"TypedAddress", false, [](PagesTest& t) { t.Enter(t.server_.Url("/ok")); },
               "次のページ"},
        Escape{"TypedAddressWithTheBarShown", true,
               [](PagesTest& t) { t.Enter(t.server_.Url("/ok")); }, "次のページ"},
        Escape{"AltHome", true,
               [](PagesTest& t) {
                 test::SendKey(t.form_->pages.Current().brwWebBrowser->Widget(), GDK_KEY_Home, GDK_MOD1_MASK);
               },
               "スタートページ"},
        Escape{"Back", true, [](PagesTest& t) { t.Press("Back"); }, "スタートページ"},
        Escape{"Esc", true,
               [](PagesTest& t) { test::SendKey(t.form_->pages.Current().brwWebBrowser->Widget(), GDK_KEY_Escape); },
               "ページを閉じました"},
        Escape{"ClosePageOnTheBar", true, [](PagesTest& t) { t.form_->pages.Current().barHang_ClosePage(); },
               "ページを閉じました"}),
    [](const testing::TestParamInfo<Escape>& info) { return std::string(info.param.name); });

// The settings notice lies over the page as the hang bar does (the page's
// view has a native window, which would cover a bar drawn in the window's).
TEST_F(PagesTest, TheSettingsNoticeIsShownOverThePage) {
  Enter(server_.Url("/ok"));
  ASSERT_TRUE(TitleBecomes("次のページ" + std::string(kTitleSuffix)));
  form_->barNotice.Show("設定ファイルが壊れていました。");
  EXPECT_TRUE(RunUntil([&] { return test::ShownOnScreen(form_->barNotice); }));
}

TEST_F(PagesTest, AfterStopTheClosedPageReloadsAndTheNextAddressLoads) {
  LoadEndlessPage();
  test::SendKey(form_->pages.Current().brwWebBrowser->Widget(), GDK_KEY_a);
  ASSERT_TRUE(RunUntil([&] { return form_->pages.Current().barHang.get_visible(); }, 15s));
  Press("Stop");
  ASSERT_TRUE(TitleBecomes(ErrorPageTitle(ErrorPage::kPageClosed) + kTitleSuffix));
  // Its address stays, for Refresh to try again.
  ASSERT_TRUE(RunUntil([&] {
    return form_->cboAddress.get_entry_text() == server_.Url("/loop") && !form_->pages.Current().brwWebBrowser->Busy();
  }));
  // Refresh tries the page again: it spins again, and leaving still works.
  int before = server_.Hits("/looping");
  Press("Refresh");
  ASSERT_TRUE(RunUntil([&] { return server_.Hits("/looping") > before; }));
  Enter(server_.Url("/ok"));
  ASSERT_TRUE(TitleBecomes("次のページ" + std::string(kTitleSuffix)));
}

TEST_F(PagesTest, AlertLoopCanBeSilencedAndLeft) {
  for (bool silence : {false, true}) {
    SCOPED_TRACE(silence ? "silenced" : "left with a question open");
    ++hostile_pages;
    Enter(server_.Url("/alerts"));
    ASSERT_TRUE(RunUntil([] { return PageQuestion() != nullptr; }));
    Gtk::MessageDialog* first = PageQuestion();
    EXPECT_EQ(first->property_text().get_value(), "まだです");
    EXPECT_EQ(SilenceBox(*first), nullptr);  // the first one cannot tell a loop
    first->response(Gtk::RESPONSE_OK);

    ASSERT_TRUE(RunUntil([&] { return PageQuestion() != nullptr && PageQuestion() != first; }));
    Gtk::MessageDialog* second = PageQuestion();
    Gtk::CheckButton* box = SilenceBox(*second);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->get_label(), "このページからのダイアログをこれ以上表示しない");
    if (silence) {
      box->set_active(true);
      second->response(Gtk::RESPONSE_OK);
      ASSERT_TRUE(RunUntil([] { return PageQuestion() == nullptr; }));
    }
    // The window stays usable meanwhile: the next address loads.
    Enter(server_.Url("/ok"));
    ASSERT_TRUE(TitleBecomes("次のページ" + std::string(kTitleSuffix)));
    EXPECT_EQ(PageQuestion(), nullptr);
  }
}

TEST_F(PagesTest, ClosingTheWindowEndsItsPageWhileTheEditorStaysOpen) {
  ++hostile_pages;
  Enter(server_.Url("/poll"));
  ASSERT_TRUE(RunUntil([&] { return server_.Hits("/tick") >= 3; }));
  form_->mfn_Click();
  Dialog* editor = form_->favorites.Editor();
  ASSERT_NE(editor, nullptr);
  form_->close();
  ASSERT_TRUE(RunUntil([&] { return !form_->get_visible(); }));
  EXPECT_TRUE(editor->get_visible());
  EXPECT_FALSE(form_->pages.Current().brwWebBrowser.HasView());
  // Its web process ends at once, not when the engine gets round to it.
  ASSERT_TRUE(RunUntil([] { return test::OwnWebProcesses().empty(); }, 2s));
  // No process is left to poll from.
  const int hits = server_.Hits("/tick");
  test::Drain();
  EXPECT_EQ(server_.Hits("/tick"), hits);
  editor->CancelButton_Click();
}

}  // namespace
}  // namespace vellor
