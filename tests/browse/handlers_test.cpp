#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "FakeWebView.h"
#include "UserInput.h"
#include "Program.h"
#include "TestDisplay.h"
#include <gtkmm/entry.h>
#include "browse/rules/WindowTitle.h"
#include "settings/FileSettingsStore.h"
#include "ui/Composition.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;

// The timer's schedule, read from the timer itself: when it will tick next,
// measured from its latest tick.
TEST(Timer, SleepsUntilPokedAndTicksAtMostEveryInterval) {
  constexpr gint64 kMs = 1000;
  Timer plain(5);
  int plain_ticks = 0;
  plain.signal_tick().connect([&] { ++plain_ticks; });
  plain.SetEnabled(true);
  EXPECT_GT(plain.NextTickUs(), 0);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("tick " + std::to_string(n));
    ASSERT_TRUE(test::RunUntil([&] { return plain_ticks == n; }));
    EXPECT_EQ(plain.NextTickUs() - plain.LastTickUs(), 5 * kMs);
  }
  plain.SetEnabled(false);
  EXPECT_EQ(plain.NextTickUs(), 0);
  test::Drain();
  EXPECT_EQ(plain_ticks, 3);  // off means off

  Timer patient(5, TimerWake::kWhenPoked);
  int ticks = 0;
  patient.signal_tick().connect([&] { ++ticks; });
  patient.SetEnabled(true);
  ASSERT_TRUE(test::RunUntil([&] { return ticks == 1; }));
  // The first tick, then nothing new to look at: no tick until a poke.
  EXPECT_EQ(patient.NextTickUs(), G_MAXINT64);
  patient.Poke();
  patient.Poke();
  // Poked: as soon as the interval allows.
  EXPECT_LE(patient.NextTickUs(), std::max(g_get_monotonic_time(), patient.LastTickUs() + 5 * kMs));
  ASSERT_TRUE(test::RunUntil([&] { return ticks == 2; }));
  EXPECT_EQ(patient.NextTickUs(), G_MAXINT64);  // two pokes, one tick
  test::Drain();
  EXPECT_EQ(ticks, 2);
  patient.SetEnabled(false);
  patient.Poke();
  EXPECT_EQ(patient.NextTickUs(), 0);
  test::Drain();
  EXPECT_EQ(ticks, 2);  // off means off
}

class HandlersTest : public testing::Test {
 public:
  HandlersTest() : store_(test::FreshFolder()) {
    form_ = std::make_unique<frmBrowser>(store_, test::MakeFakeViews(view_));
    form_->Form_Load();
    form_->Tag = "0";
    form_->timTimer.SetEnabled(false);
    view_->calls.clear();
  }

  void Click(const std::string& key) {
    ToolbarButton button;
    button.Key = key;
    form_->tbToolBar_ButtonClick(button);
  }

  // A key typed into the address box, through GTK's own event path.
  void Type(guint keyval) {
    if (!form_->get_mapped()) {
      form_->show();
      ASSERT_TRUE(test::WaitUntilDrawn(*form_));
    }
    test::SendKey(*form_->cboAddress.get_entry(), keyval);
  }

  FileSettingsStore store_;
  test::FakeWebView* view_;
  std::unique_ptr<frmBrowser> form_;
};

TEST_F(HandlersTest, TimerSwitchesOnAndOffWhereItShould) {
  struct Case {
    const char* what;
    bool before;
    std::function<void(HandlersTest&)> act;
    bool after;
  } cases[] = {
      {"Back", false, [](auto& t) { t.Click("Back"); }, true},
      {"Forward", false, [](auto& t) { t.Click("Forward"); }, true},
      {"Refresh", false, [](auto& t) { t.Click("Refresh"); }, true},
      {"Home", false, [](auto& t) { t.Click("Home"); }, true},
      {"Search", false, [](auto& t) { t.Click("Search"); }, true},
      {"Stop", true, [](auto& t) { t.Click("Stop"); }, false},
      {"unknown key", false, [](auto& t) { t.Click("Print"); }, true},
      {"Enter in the box", false,
       [](auto& t) {
         int16_t enter = 13;
         t.form_->cboAddress_KeyPress(enter);
       },
       true},
      {"favorite", false, [](auto& t) { t.form_->mfm_Click(0); }, false},
      {"idle tick", true, [](auto& t) { t.form_->timTimer_Timer(); }, false},
      {"busy tick", true,
       [](auto& t) {
         t.view_->busy = true;
         t.form_->timTimer_Timer();
       },
       true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    view_->busy = false;
    form_->timTimer.SetEnabled(c.before);
    c.act(*this);
    EXPECT_EQ(form_->timTimer.Enabled(), c.after);
  }
}

TEST_F(HandlersTest, ButtonsCallTheirOperationByExactKey) {
  for (const char* key : {"Back", "Forward", "Refresh", "Home", "Search", "Stop", "back", "STOP",
                          "Home ", ""})
    Click(key);
  EXPECT_EQ(view_->calls, (std::vector<std::string>{"GoBack", "GoForward", "Refresh", "GoHome",
                                                    "GoSearch", "Stop"}));
  // Every button of the real toolbar reaches the handler with its key.
  std::vector<std::string> keys;
  for (auto& b : form_->tbToolBar.Buttons) keys.push_back(b->Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Back", "Forward", "Stop", "Refresh", "Home", "Search"}));
  view_->calls.clear();
  for (auto& b : form_->tbToolBar.Buttons) g_signal_emit_by_name(b->item.gobj(), "clicked");
  EXPECT_EQ(view_->calls, (std::vector<std::string>{"GoBack", "GoForward", "Stop", "Refresh",
                                                    "GoHome", "GoSearch"}));
}

TEST_F(HandlersTest, TitleFollowsBusyAndIdleTicks) {
  view_->title = "ページ";
  view_->busy = true;
  form_->timTimer.SetEnabled(true);
  form_->timTimer_Timer();
  EXPECT_EQ(form_->get_title(), "接続中...");
  view_->busy = false;
  form_->timTimer_Timer();
  EXPECT_EQ(form_->get_title(), "ページ - Vellor+");
  EXPECT_FALSE(form_->timTimer.Enabled());

  view_->title = "";
  form_->timTimer_Timer();
  EXPECT_EQ(form_->get_title(), " - Vellor+");

  // Driven by the real timer: busy for a while, then idle.
  view_->title = "Loaded";
  view_->busy = true;
  form_->timTimer.SetEnabled(true);
  ASSERT_TRUE(test::RunUntil([&] { return form_->get_title() == kBusyText; }));
  view_->busy = false;
  view_->FireStateChanged();  // the poller sleeps until the view has news
  ASSERT_TRUE(test::RunUntil([&] { return !form_->timTimer.Enabled(); }));
  EXPECT_EQ(form_->get_title(), "Loaded - Vellor+");
}

TEST_F(HandlersTest, DownloadCompleteWritesTitleAddressAndLayout) {
  view_->busy = true;
  view_->title = "First";
  view_->url = "http://127.0.0.1/a";
  form_->timTimer.SetEnabled(true);
  view_->FirePageSettled();
  EXPECT_EQ(form_->get_title(), "First - Vellor+");
  EXPECT_EQ(form_->cboAddress.get_entry_text(), "http://127.0.0.1/a");
  EXPECT_EQ(form_->cboAddress.Width(), form_->Client().ScaleWidth() - 100 > 0 ? form_->Client().ScaleWidth() - 100 : 0);
  // Still busy: the next tick puts the busy text back.
  form_->timTimer_Timer();
  EXPECT_EQ(form_->get_title(), kBusyText);

  // The list keeps each address once, the current one first and selected,
  // and filling it never navigates.
  view_->url = "http://127.0.0.1/b";
  view_->FirePageSettled();
  view_->url = "http://127.0.0.1/a";
  view_->FirePageSettled();
  auto model = form_->cboAddress.get_model();
  ASSERT_EQ(model->children().size(), 2u);
  EXPECT_EQ(form_->cboAddress.get_active_text(), "http://127.0.0.1/a");
  EXPECT_TRUE(view_->calls.empty());

  // Each failing step is skipped; the others still run.
  view_->failing = {"LocationName"};
  view_->url = "http://127.0.0.1/c";
  view_->FirePageSettled();
  EXPECT_EQ(form_->cboAddress.get_entry_text(), "http://127.0.0.1/c");
  view_->failing = {"LocationURL"};
  view_->title = "Third";
  view_->FirePageSettled();
  EXPECT_EQ(form_->get_title(), "Third - Vellor+");
}

// The list's rows, first to last.
std::vector<std::string> ListedAddresses(AddressBar& box) {
  std::vector<std::string> rows;
  for (const auto& row : box.get_model()->children()) {
    Glib::ustring value;
    row.get_value(0, value);
    rows.push_back(value.raw());
  }
  return rows;
}

// Addresses are told apart by their bytes: two that collate alike (a
// precomposed é and e with a combining accent) are two rows. A page that
// settles again at the first address leaves the list as it was.
TEST_F(HandlersTest, TheListTellsAddressesApartByTheirBytes) {
  const std::string composed = "http://127.0.0.1/caf\u00e9";
  const std::string decomposed = "http://127.0.0.1/cafe\u0301";
  ASSERT_EQ(g_utf8_collate(composed.c_str(), decomposed.c_str()), 0);
  for (const std::string& url : {composed, decomposed, decomposed}) {
    view_->url = url;
    view_->FirePageSettled();
  }
  EXPECT_EQ(ListedAddresses(form_->cboAddress), (std::vector<std::string>{decomposed, composed}));
  EXPECT_EQ(form_->cboAddress.get_active_row_number(), 0);
  EXPECT_EQ(form_->cboAddress.get_entry_text(), decomposed);
  view_->url = composed;
  view_->FirePageSettled();
  EXPECT_EQ(ListedAddresses(form_->cboAddress), (std::vector<std::string>{composed, decomposed}));
  EXPECT_EQ(form_->cboAddress.get_entry_text(), composed);
  EXPECT_TRUE(view_->calls.empty());
}

TEST_F(HandlersTest, ChoosingFromTheListOpensTheAddress) {
  view_->url = "http://127.0.0.1/one";
  view_->FirePageSettled();
  view_->url = "http://127.0.0.1/two";
  view_->FirePageSettled();
  form_->cboAddress.set_active(1);
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:http://127.0.0.1/one"});
  EXPECT_TRUE(form_->timTimer.Enabled());
}

TEST_F(HandlersTest, PageMenuNavigationRunsTheToolbarsHandler) {
  struct Case {
    Command command;
    std::vector<std::string> calls;
    bool timer;
  } cases[] = {
      {Command::kBack, {"GoBack"}, true},
      {Command::kForward, {"GoForward"}, true},
      {Command::kRefresh, {"Refresh"}, true},
      {Command::kStop, {"Stop"}, false},
      {Command::kHome, {"GoHome"}, true},
      {Command::kSearch, {"GoSearch"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CommandKey(c.command));
    view_->calls.clear();
    form_->timTimer.SetEnabled(false);
    view_->title = CommandKey(c.command);
    view_->FireMenuCommand(c.command);
    EXPECT_EQ(view_->calls, c.calls);
    EXPECT_EQ(form_->timTimer.Enabled(), c.timer);
    // Each command is carried out by exactly one button: the one with its key.
    int buttons = 0;
    for (auto& b : form_->tbToolBar.Buttons) buttons += b->Key == CommandKey(c.command);
    EXPECT_EQ(buttons, 1);
  }
  // Only Stop writes the title at once.
  EXPECT_EQ(form_->get_title(), std::string("Stop") + kTitleSuffix);
}

TEST_F(HandlersTest, StopWritesTheTitleAtOnceAndLeavesTheTimerOff) {
  for (bool loading : {true, false}) {
    view_->busy = loading;
    view_->title = loading ? "Partial" : "Idle";
    form_->timTimer.SetEnabled(loading);
    Click("Stop");
    EXPECT_FALSE(form_->timTimer.Enabled());
    EXPECT_EQ(form_->get_title(), std::string(loading ? "Partial" : "Idle") + " - Vellor+");
  }
  // A refused Stop still writes the title.
  view_->failing = {"Stop"};
  view_->title = "Still";
  Click("Stop");
  EXPECT_EQ(form_->get_title(), "Still - Vellor+");
}

TEST_F(HandlersTest, RefusedRequestsAreDroppedAndTheNextTickRewritesTheTitle) {
  view_->failing = {"GoBack", "GoForward", "Navigate"};
  view_->title = "Here";
  Click("Back");
  Click("Forward");
  int16_t enter = 13;
  form_->cboAddress_KeyPress(enter);
  EXPECT_EQ(enter, 13);
  EXPECT_TRUE(form_->timTimer.Enabled());
  form_->timTimer_Timer();
  EXPECT_EQ(form_->get_title(), "Here - Vellor+");
}

TEST_F(HandlersTest, OnlyEnterNavigatesWithTheTextUnchanged) {
  form_->cboAddress.get_entry()->set_text("");
  Type(GDK_KEY_Return);
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:"});
  EXPECT_TRUE(form_->timTimer.Enabled());

  view_->calls.clear();
  form_->cboAddress.get_entry()->set_text("  END! ");
  for (guint key : {GDK_KEY_a, GDK_KEY_space, GDK_KEY_Tab, GDK_KEY_BackSpace, GDK_KEY_Escape,
                    GDK_KEY_Down, GDK_KEY_exclam})
    Type(key);
  EXPECT_TRUE(view_->calls.empty());
  form_->cboAddress.get_entry()->set_text("  END! ");
  Type(GDK_KEY_KP_Enter);
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:  END! "});
}

// Once the address is on its way the keys go to the page, as in every
// browser; Ctrl+L, F6 or a click bring them back. A refused address keeps
// the box focused, to be mended.
TEST_F(HandlersTest, TheFocusGoesToThePageAfterEnterAndBackOnRequest) {
  auto entry = form_->cboAddress.get_entry();
  struct Case {
    const char* what;
    std::function<void(HandlersTest&)> navigate;
    bool refused;
  } cases[] = {
      {"Enter", [](HandlersTest& t) { t.Type(GDK_KEY_Return); }, false},
      {"keypad Enter", [](HandlersTest& t) { t.Type(GDK_KEY_KP_Enter); }, false},
      {"an address chosen from the list",
       [](HandlersTest& t) {
         t.view_->url = "http://127.0.0.1/one";
         t.view_->FirePageSettled();
         t.view_->url = "http://127.0.0.1/two";
         t.view_->FirePageSettled();
         t.form_->cboAddress.set_active(1);
       },
       false},
      {"Enter with an address the view refuses", [](HandlersTest& t) { t.Type(GDK_KEY_Return); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Type(GDK_KEY_a);  // shows the window
    entry->grab_focus();
    view_->failing = c.refused ? std::vector<std::string>{"Navigate"} : std::vector<std::string>{};
    c.navigate(*this);
    EXPECT_EQ(view_->area.is_focus(), !c.refused);
    EXPECT_EQ(entry->is_focus(), c.refused);
  }
  view_->failing.clear();

  struct Back {
    const char* what;
    std::function<void()> act;
  } backs[] = {
      {"Ctrl+L", [&] { test::SendKeyToFocus(*form_, GDK_KEY_l, GDK_CONTROL_MASK); }},
      {"F6", [&] { test::SendKeyToFocus(*form_, GDK_KEY_F6); }},
      {"a click in the box", [&] { test::Click(*entry); }},
  };
  for (const auto& b : backs) {
    SCOPED_TRACE(b.what);
    view_->area.grab_focus();
    b.act();
    EXPECT_TRUE(entry->is_focus());
  }
}

TEST_F(HandlersTest, KeyboardShortcutsRunTheButtonsHandlers) {
  form_->show();
  ASSERT_TRUE(test::RunUntil([&] { return form_->get_mapped(); }));
  struct Case {
    guint key;
    unsigned mods;
    const char* call;  // nullptr: the key does nothing of ours
  } cases[] = {
      {GDK_KEY_Left, GDK_MOD1_MASK, "GoBack"},   {GDK_KEY_Right, GDK_MOD1_MASK, "GoForward"},
      {GDK_KEY_F5, 0, "Refresh"},                {GDK_KEY_r, GDK_CONTROL_MASK, "Refresh"},
      {GDK_KEY_Home, GDK_MOD1_MASK, "GoHome"},   {GDK_KEY_Escape, 0, nullptr},  // idle
      {GDK_KEY_Left, 0, nullptr},                {GDK_KEY_F5, GDK_CONTROL_MASK, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(gdk_keyval_name(c.key)) + " with modifiers " + std::to_string(c.mods));
    view_->calls.clear();
    test::SendKey(view_->area, c.key, c.mods);
    if (c.call)
      EXPECT_EQ(view_->calls, std::vector<std::string>{c.call});
    else
      EXPECT_TRUE(view_->calls.empty());
  }
  view_->calls.clear();
  view_->busy = true;
  form_->timTimer.SetEnabled(true);
  test::SendKey(view_->area, GDK_KEY_Escape);
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Stop"});
  EXPECT_FALSE(form_->timTimer.Enabled());

  for (auto [key, mods] : {std::pair<guint, unsigned>{GDK_KEY_l, GDK_CONTROL_MASK}, {GDK_KEY_F6, 0u}}) {
    form_->cboAddress.get_entry()->set_text("http://127.0.0.1/x");
    test::SendKey(view_->area, key, mods);
    EXPECT_TRUE(form_->cboAddress.get_entry()->is_focus());
    int start = 0, end = 0;
    EXPECT_TRUE(form_->cboAddress.get_entry()->get_selection_bounds(start, end));
    EXPECT_EQ(end - start, 18);
  }

  // Ctrl+W closes as the close box does: the window's place is saved.
  form_->cboAddress.get_entry()->set_text("");
  test::SendKey(view_->area, GDK_KEY_w, GDK_CONTROL_MASK);
  EXPECT_TRUE(test::RunUntil([&] { return !form_->get_visible(); }));
  EXPECT_TRUE(test::WaitForSaves());
  EXPECT_TRUE(store_.ReadSection("quillfern", "vellor"));
}

// The window, shown and holding the X input focus, for keys typed through the
// X server.
class TypingTest : public HandlersTest {
 public:
  TypingTest() {
    form_->show();
    form_->present();
    EXPECT_TRUE(test::RunUntil([&] { return form_->is_active(); }));
    entry_ = form_->cboAddress.get_entry();
    entry_->grab_focus();
  }

  bool Composing() const { return IsComposing(entry_); }
  bool TextBecomes(const std::string& text) {
    return test::RunUntil([&] { return entry_->get_text() == text; }, 5s);
  }

  Gtk::Entry* entry_ = nullptr;
};

TEST_F(TypingTest, EnterAndEscOfACompositionBelongToTheInputMethod) {
  entry_->set_text("xyz");
  entry_->set_position(-1);
  view_->busy = true;  // where Esc alone would stop the load
  view_->calls.clear();

  // Ctrl+Shift+U 3042 Enter: あ is confirmed in the box, nothing opens.
  test::PressKeys({"ctrl+shift+u", "3", "0", "4", "2"});
  ASSERT_TRUE(test::RunUntil([&] { return Composing(); }));
  test::PressKeys({"Return"});
  ASSERT_TRUE(TextBecomes("xyzあ"));
  EXPECT_FALSE(Composing());
  // Esc cancels a composition and nothing else: no Stop, the text stays.
  test::PressKeys({"ctrl+shift+u", "3", "0", "4", "4"});
  ASSERT_TRUE(test::RunUntil([&] { return Composing(); }));
  test::PressKeys({"Escape"});
  ASSERT_TRUE(test::RunUntil([&] { return !Composing(); }));
  test::Drain();
  EXPECT_EQ(entry_->get_text(), "xyzあ");
  EXPECT_TRUE(view_->calls.empty());

  // An Enter with no composition opens the text, あ and all.
  test::PressKeys({"Return"});
  ASSERT_TRUE(test::RunUntil([&] { return !view_->calls.empty(); }));
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:xyzあ"});
}

TEST_F(TypingTest, TextTheUserIsEditingStaysUntilSubmittedOrGivenUp) {
  view_->url = "http://127.0.0.1/page";
  view_->title = "ページ";
  view_->FirePageSettled();
  ASSERT_EQ(entry_->get_text(), "http://127.0.0.1/page");

  entry_->set_position(-1);
  test::TypeText("/x");
  ASSERT_TRUE(TextBecomes("http://127.0.0.1/page/x"));
  // The page changes its title and address: the window title and the list
  // follow, the typed text stays where it is, caret and all.
  int caret = entry_->get_position();
  for (const char* url : {"http://127.0.0.1/page#1", "http://127.0.0.1/page#2"}) {
    view_->url = url;
    view_->title = url;
    view_->FirePageSettled();
    EXPECT_EQ(form_->get_title(), std::string(url) + kTitleSuffix);
    EXPECT_EQ(entry_->get_text(), "http://127.0.0.1/page/x");
    EXPECT_EQ(entry_->get_position(), caret);
    auto rows = form_->cboAddress.get_model()->children();
    ASSERT_FALSE(rows.empty());
    Glib::ustring first;
    rows.begin()->get_value(0, first);
    EXPECT_EQ(first, url);
  }
  // A composition in an unchanged box is an edit too.
  view_->url = "http://127.0.0.1/page";
  view_->FirePageSettled();
  test::PressKeys({"Escape"});  // gives the edit up
  ASSERT_TRUE(TextBecomes("http://127.0.0.1/page"));
  test::PressKeys({"ctrl+shift+u", "3", "0"});
  ASSERT_TRUE(test::RunUntil([&] { return Composing(); }));
  view_->url = "http://127.0.0.1/other";
  view_->FirePageSettled();
  EXPECT_TRUE(Composing());
  EXPECT_EQ(entry_->get_text(), "http://127.0.0.1/page");
  test::PressKeys({"Escape"});
  ASSERT_TRUE(test::RunUntil([&] { return !Composing(); }));

  // Typed slowly while the page's notifications come: Enter opens exactly
  // what was typed, and what then loads replaces it.
  entry_->select_region(0, -1);
  for (char c : std::string("127.0.0.1/b")) {
    test::TypeText(std::string(1, c));
    test::Drain();
    view_->url = "http://127.0.0.1/other";
    view_->FirePageSettled();
  }
  view_->calls.clear();
  test::PressKeys({"Return"});
  ASSERT_TRUE(test::RunUntil([&] { return !view_->calls.empty(); }));
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:127.0.0.1/b"});
  view_->url = "http://127.0.0.1/b";
  view_->FirePageSettled();
  EXPECT_EQ(entry_->get_text(), "http://127.0.0.1/b");

  // Going elsewhere with the toolbar gives an edit up as well.
  test::TypeText("zz");
  test::Drain();
  Click("Back");
  view_->url = "http://127.0.0.1/a";
  view_->FirePageSettled();
  EXPECT_EQ(entry_->get_text(), "http://127.0.0.1/a");
}

TEST_F(TypingTest, EscInTheBoxPutsTheAddressBackThenStops) {
  view_->url = "http://127.0.0.1/page";
  view_->FirePageSettled();
  entry_->set_position(-1);
  test::TypeText("abc");
  ASSERT_TRUE(TextBecomes("http://127.0.0.1/pageabc"));
  view_->busy = true;
  form_->timTimer.SetEnabled(true);
  view_->calls.clear();
  // First Esc: the edit goes, all of the address selected, the load goes on.
  test::PressKeys({"Escape"});
  ASSERT_TRUE(TextBecomes("http://127.0.0.1/page"));
  int start = 0, end = 0;
  EXPECT_TRUE(entry_->get_selection_bounds(start, end));
  EXPECT_EQ(end - start, 21);
  EXPECT_TRUE(view_->calls.empty());
  EXPECT_TRUE(form_->timTimer.Enabled());
  // Second Esc: Stop, as in the page.
  test::PressKeys({"Escape"});
  ASSERT_TRUE(test::RunUntil([&] { return !view_->calls.empty(); }));
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Stop"});
  EXPECT_FALSE(form_->timTimer.Enabled());
}

TEST_F(HandlersTest, HangBarOffersToWaitOrToCloseThePage) {
  EXPECT_FALSE(form_->pages.Current().barHang.get_visible());
  view_->SetResponsive(false);
  EXPECT_TRUE(form_->pages.Current().barHang.get_visible());
  // Over the top of the web view, as wide as it.
  EXPECT_EQ(form_->pages.Current().barHang.Top(), form_->pages.Current().brwWebBrowser.Top());
  EXPECT_EQ(form_->pages.Current().barHang.Width(), form_->pages.Current().brwWebBrowser.Width());
  EXPECT_GT(form_->pages.Current().barHang.Height(), 0);

  // Waiting hides it until the page has answered and hangs again.
  form_->pages.Current().barHang.barHang_Wait();
  EXPECT_FALSE(form_->pages.Current().barHang.get_visible());
  view_->SetResponsive(false);
  EXPECT_FALSE(form_->pages.Current().barHang.get_visible());
  view_->SetResponsive(true);
  view_->SetResponsive(false);
  EXPECT_TRUE(form_->pages.Current().barHang.get_visible());

  form_->pages.Current().barHang_ClosePage();
  EXPECT_EQ(view_->calls, std::vector<std::string>{"EndPage"});
  EXPECT_FALSE(form_->pages.Current().barHang.get_visible());
  EXPECT_TRUE(form_->timTimer.Enabled());

  // The page answering again takes the bar away by itself.
  view_->SetResponsive(false);
  view_->SetResponsive(true);
  EXPECT_FALSE(form_->pages.Current().barHang.get_visible());
}

// --- Find in page, zoom, print ---------------------------------------------

TEST_F(HandlersTest, PageKeysZoomPrintAndFind) {
  form_->show();
  ASSERT_TRUE(test::RunUntil([&] { return form_->get_mapped(); }));
  const unsigned ctrl = GDK_CONTROL_MASK, ctrl_shift = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
  struct Case {
    const char* what;
    guint key;
    unsigned mods;
    double zoom_after;  // from 100 %
  } cases[] = {
      {"Ctrl+Shift+= (Ctrl++)", GDK_KEY_plus, ctrl_shift, 1.1},
      {"Ctrl+=", GDK_KEY_equal, ctrl, 1.1},
      {"Ctrl+; (Japanese keyboards)", GDK_KEY_semicolon, ctrl, 1.1},
      {"Ctrl+Shift+; (Japanese Ctrl++)", GDK_KEY_plus, ctrl_shift, 1.1},
      {"Ctrl+keypad +", GDK_KEY_KP_Add, ctrl, 1.1},
      {"Ctrl+-", GDK_KEY_minus, ctrl, 0.9},
      {"Ctrl+keypad -", GDK_KEY_KP_Subtract, ctrl, 0.9},
      {"+ alone", GDK_KEY_plus, GDK_SHIFT_MASK, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view_->zoom = 1.0;
    test::SendKey(view_->area, c.key, c.mods);
    EXPECT_DOUBLE_EQ(view_->zoom, c.zoom_after);
  }
  view_->zoom = 2.4;
  test::SendKey(view_->area, GDK_KEY_0, ctrl);
  EXPECT_DOUBLE_EQ(view_->zoom, 1.0);
  EXPECT_EQ(form_->pages.Current().lblNotice.get_text(), "拡大率 100%");

  // Ctrl+wheel over the page zooms and does not scroll it; a touchpad's
  // smooth deltas zoom one step per whole notch.
  GdkEventScroll scroll{};
  scroll.type = GDK_SCROLL;
  scroll.state = GDK_CONTROL_MASK;
  scroll.direction = GDK_SCROLL_UP;
  EXPECT_TRUE(form_->pages.Current().brwWebBrowser_Scroll(&scroll));
  EXPECT_DOUBLE_EQ(view_->zoom, 1.1);
  scroll.direction = GDK_SCROLL_SMOOTH;
  scroll.delta_y = 0.5;
  form_->pages.Current().brwWebBrowser_Scroll(&scroll);
  EXPECT_DOUBLE_EQ(view_->zoom, 1.1);
  form_->pages.Current().brwWebBrowser_Scroll(&scroll);
  EXPECT_DOUBLE_EQ(view_->zoom, 1.0);
  scroll.state = 0;
  scroll.direction = GDK_SCROLL_DOWN;
  EXPECT_FALSE(form_->pages.Current().brwWebBrowser_Scroll(&scroll));  // plain wheel: the page scrolls
  EXPECT_DOUBLE_EQ(view_->zoom, 1.0);

  view_->calls.clear();
  test::SendKey(view_->area, GDK_KEY_p, ctrl);
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Print"});
}

TEST_F(HandlersTest, FindBarSearchesStepsAndGivesTheFocusBack) {
  form_->show();
  ASSERT_TRUE(test::RunUntil([&] { return form_->get_mapped(); }));
  const float left = form_->pages.Current().brwWebBrowser.Left(), top = form_->pages.Current().brwWebBrowser.Top();
  const float width = form_->pages.Current().brwWebBrowser.Width(), height = form_->pages.Current().brwWebBrowser.Height();
  Gtk::Entry& box = form_->pages.Current().picFind.txtFind;

  test::SendKey(view_->area, GDK_KEY_f, GDK_CONTROL_MASK);
  ASSERT_TRUE(form_->pages.Current().picFind.get_visible());
  EXPECT_TRUE(box.is_focus());
  view_->calls.clear();
  box.set_text("Apple");
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Find:Apple:first"});
  view_->FireFindResult(1, 3);
  EXPECT_EQ(form_->pages.Current().picFind.lblFindResult.get_text(), "3 件中 1 件目");

  struct Step {
    guint key;
    unsigned mods;
    const char* call;
  } steps[] = {
      {GDK_KEY_Return, 0, "Find:Apple:next"},
      {GDK_KEY_KP_Enter, 0, "Find:Apple:next"},
      {GDK_KEY_Return, GDK_SHIFT_MASK, "Find:Apple:previous"},
      {GDK_KEY_F3, 0, "Find:Apple:next"},
      {GDK_KEY_F3, GDK_SHIFT_MASK, "Find:Apple:previous"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.call);
    view_->calls.clear();
    test::SendKey(box, s.key, s.mods);
    EXPECT_EQ(view_->calls, std::vector<std::string>{s.call});
  }
  view_->FireFindResult(0, 0);
  EXPECT_EQ(form_->pages.Current().picFind.lblFindResult.get_text(), "見つかりません");

  // The bar lies over the web view: the layout keeps the view's place.
  EXPECT_EQ(form_->pages.Current().brwWebBrowser.Left(), left);
  EXPECT_EQ(form_->pages.Current().brwWebBrowser.Top(), top);
  EXPECT_EQ(form_->pages.Current().brwWebBrowser.Width(), width);
  EXPECT_EQ(form_->pages.Current().brwWebBrowser.Height(), height);
  EXPECT_EQ(form_->pages.Current().picFind.get_parent(), &form_->pages.Current().picView);

  // Esc closes it, even while the page loads, and the page has the focus.
  view_->busy = true;
  view_->calls.clear();
  test::SendKey(box, GDK_KEY_Escape);
  EXPECT_FALSE(form_->pages.Current().picFind.get_visible());
  EXPECT_EQ(view_->calls, std::vector<std::string>{"EndFind"});
  EXPECT_TRUE(view_->area.is_focus());

  // Opened again, the last words are searched for at once, selected.
  view_->calls.clear();
  test::SendKey(view_->area, GDK_KEY_f, GDK_CONTROL_MASK);
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Find:Apple:first"});
  int start = 0, end = 0;
  EXPECT_TRUE(box.get_selection_bounds(start, end));
  EXPECT_EQ(end - start, 5);
}

TEST_F(TypingTest, EnterOfACompositionInTheFindBoxIsTheInputMethods) {
  test::SendKey(view_->area, GDK_KEY_f, GDK_CONTROL_MASK);
  Gtk::Entry& box = form_->pages.Current().picFind.txtFind;
  ASSERT_TRUE(box.is_focus());
  view_->calls.clear();
  test::PressKeys({"ctrl+shift+u", "6", "7", "7", "1"});  // 東
  ASSERT_TRUE(test::RunUntil([&] { return IsComposing(&box); }));
  test::PressKeys({"Return"});
  ASSERT_TRUE(test::RunUntil([&] { return box.get_text() == "東"; }));
  EXPECT_EQ(view_->calls, std::vector<std::string>{"Find:東:first"});
  test::PressKeys({"ctrl+shift+u", "4", "e", "a", "c"});  // 京
  ASSERT_TRUE(test::RunUntil([&] { return IsComposing(&box); }));
  test::PressKeys({"Escape"});
  ASSERT_TRUE(test::RunUntil([&] { return !IsComposing(&box); }));
  test::Drain();
  EXPECT_TRUE(form_->pages.Current().picFind.get_visible());  // Esc ended the composition only
  test::PressKeys({"Return"});
  ASSERT_TRUE(test::RunUntil([&] { return view_->calls.size() == 2; }));
  EXPECT_EQ(view_->calls.back(), "Find:東:next");
  test::PressKeys({"Escape"});
  ASSERT_TRUE(test::RunUntil([&] { return !form_->pages.Current().picFind.get_visible(); }));
}

}  // namespace
}  // namespace vellor
