// A user's session with the real engine: typing addresses, the toolbar, and
// favorites saved in the editor, against pages served from 127.0.0.1.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <glibmm/main.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "EngineProbe.h"
#include "UserInput.h"
#include "LoopbackServer.h"
#include "Program.h"
#include "TestDisplay.h"
#include "browse/rules/WindowTitle.h"
#include "favorites/Dialog.h"
#include "settings/FileSettingsStore.h"
#include "shell/Module1.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::Enter;
using test::Page;
using test::Press;
using test::RunUntil;
using test::TitleBecomes;

class Session : public test::ProgramTest<> {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::LoopbackServer;
    server_->Route("/a", Page("Page A"));
    server_->Route("/b", Page("ページ B"));
    server_->Route("/slow", Page("Slow page"));
    server_->Route("/long", Page("Long page", "<div style=\"height: 20000px\">end</div>"));
    // Three matches in three cases, far apart, the last one selected.
    std::string filler;
    for (int i = 0; i < 60; ++i) filler += "<p>filler " + std::to_string(i) + "</p>";
    server_->Route("/words", Page("Words", "<p>Apple pie</p>" + filler + "<p>APPLE juice</p>" +
                                               filler + "<p>an <b id=last>apple</b></p>"));
    // Full screen at a key press, as a video's button does at a click.
    server_->Route("/video", Page("Video", "<div id=video style='height:90px;background:#36c'></div>"
                                           "<script>onkeydown = () => "
                                           "document.getElementById('video').requestFullscreen();"
                                           "</script>"));
  }
  static void TearDownTestSuite() { delete server_; }

  void TearDown() override {
    ProgramTest::TearDown();
    server_->Release("/slow");
  }

  // The program with its own engine, up once the start page is.
  frmBrowser& Start() {
    frmBrowser& form = ProgramTest::Start(&test::NewEngineView);
    EXPECT_TRUE(TitleBecomes(form, "スタートページ - Vellor+"));
    return form;
  }

  static inline test::LoopbackServer* server_ = nullptr;
};

TEST_F(Session, TypedAddressShowsBusyThenTitleAndTheToolbarNavigates) {
  frmBrowser& form = Start();
  EXPECT_EQ(form.cboAddress.get_entry_text(), "vellor:///pages/start.html");

  const std::string slow = server_->Url("/slow");
  server_->Hold("/slow");
  Enter(form, slow);
  ASSERT_TRUE(TitleBecomes(form, kBusyText));
  server_->Release("/slow");
  ASSERT_TRUE(TitleBecomes(form, "Slow page - Vellor+"));
  EXPECT_EQ(form.cboAddress.get_entry_text(), slow);
  EXPECT_TRUE(RunUntil([&] { return !form.timTimer.Enabled(); }));

  // Without a scheme, as users type it.
  Enter(form, "127.0.0.1:" + std::to_string(server_->port()) + "/b");
  ASSERT_TRUE(TitleBecomes(form, "ページ B - Vellor+"));
  EXPECT_EQ(form.cboAddress.get_entry_text(), server_->Url("/b"));

  ASSERT_TRUE(Press(form, "Back"));
  ASSERT_TRUE(TitleBecomes(form, "Slow page - Vellor+"));
  ASSERT_TRUE(Press(form, "Forward"));
  ASSERT_TRUE(TitleBecomes(form, "ページ B - Vellor+"));

  int hits = server_->Hits("/b");
  ASSERT_TRUE(Press(form, "Refresh"));
  ASSERT_TRUE(RunUntil([&] { return server_->Hits("/b") == hits + 1; }));
  // The title was this already: the reload is over once the view settles.
  ASSERT_TRUE(test::SettleView(form.pages.Current().brwWebBrowser.View()));
  ASSERT_TRUE(TitleBecomes(form, "ページ B - Vellor+"));

  // Stop during a slow load: the current page's title at once, and no busy
  // text after it.
  server_->Hold("/slow");
  Enter(form, slow);
  ASSERT_TRUE(TitleBecomes(form, kBusyText));
  ASSERT_TRUE(Press(form, "Stop"));
  EXPECT_NE(form.get_title(), kBusyText);
  EXPECT_FALSE(form.timTimer.Enabled());
  EXPECT_TRUE(RunUntil([&] { return !form.pages.Current().brwWebBrowser->Busy(); }));
  // Past the moment the server answers, if the request reached it.
  EXPECT_TRUE(test::AnswerHeld(*server_, "/slow"));
  EXPECT_TRUE(test::SettleView(form.pages.Current().brwWebBrowser.View()));
  EXPECT_EQ(form.get_title(), "ページ B - Vellor+");
  EXPECT_EQ(form.cboAddress.get_entry_text(), server_->Url("/b"));

  ASSERT_TRUE(Press(form, "Home"));
  ASSERT_TRUE(TitleBecomes(form, "スタートページ - Vellor+"));

  // The list holds this run's addresses; choosing one opens it.
  auto model = form.cboAddress.get_model();
  int row = 0, found = -1;
  for (const auto& r : model->children()) {
    Glib::ustring value;
    r.get_value(0, value);
    if (value == server_->Url("/b")) found = row;
    ++row;
  }
  ASSERT_GE(found, 0);
  form.cboAddress.set_active(found);
  ASSERT_TRUE(TitleBecomes(form, "ページ B - Vellor+"));
}

// After Enter the keys belong to the new page, as in every browser, and no
// cursor blinks in the box.
TEST_F(Session, AfterEnterTheArrowKeysAndSpaceScrollTheNewPage) {
  frmBrowser& form = Start();
  Enter(form, server_->Url("/long"));
  ASSERT_TRUE(TitleBecomes(form, "Long page - Vellor+"));
  EXPECT_FALSE(form.cboAddress.get_entry()->is_focus());
  auto scrolled = [&] { return std::stoi("0" + test::EvalInPage(form.pages.Current().brwWebBrowser.View(),
                                                                "String(window.scrollY)")); };
  for (unsigned key : {GDK_KEY_Down, GDK_KEY_space}) {
    SCOPED_TRACE(gdk_keyval_name(key));
    int before = scrolled();
    test::SendKeyToFocus(form, key);
    EXPECT_TRUE(RunUntil([&] { return scrolled() > before; }, 5s));
  }
}

TEST_F(Session, FavoriteSavedInTheEditorOpensFromTheMenuAndSurvivesARestart) {
  frmBrowser& form = Start();
  form.mfn_Click();
  Dialog* editor = form.favorites.Editor();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(RunUntil([&] { return editor->is_active(); }));
  editor->faname[0].set_text("A のページ");
  editor->faurl[0].set_text(server_->Url("/a"));
  editor->faname[1].set_text("B");
  editor->faurl[1].set_text(server_->Url("/b"));
  test::SendKey(editor->faurl[1], GDK_KEY_Return);  // Enter is OK
  ASSERT_TRUE(RunUntil([&] { return form.favorites.Editor() == nullptr && form.is_active(); }));
  ASSERT_TRUE(RunUntil([&] { return form.favorites.mfm[0].get_label() == "0.A のページ"; }));
  EXPECT_EQ(form.favorites.mfm[1].get_label(), "1.B");

  form.favorites.mfm[0].activate();
  ASSERT_TRUE(TitleBecomes(form, "Page A - Vellor+"));
  EXPECT_EQ(form.cboAddress.get_entry_text(), server_->Url("/a"));

  form.close();
  frmBrowser& again = Start();
  EXPECT_EQ(again.favorites.mfm[0].get_label(), "0.A のページ");
  again.favorites.mfm[1].activate();
  ASSERT_TRUE(TitleBecomes(again, "ページ B - Vellor+"));
}

// --- The page's own tools: find, zoom, full screen, print -------------------

std::string Selected(frmBrowser& form) {
  return test::EvalInPage(form.pages.Current().brwWebBrowser.View(), "getSelection().toString()");
}

TEST_F(Session, FindCountsMatchesIgnoringCaseAndWrapsAround) {
  frmBrowser& form = Start();
  Enter(form, server_->Url("/words"));
  ASSERT_TRUE(TitleBecomes(form, "Words - Vellor+"));
  // What the user selected last does not move where a new search starts.
  test::EvalInPage(form.pages.Current().brwWebBrowser.View(),
                   "getSelection().selectAllChildren(document.getElementById('last')); ''");
  ASSERT_EQ(Selected(form), "apple");

  Gtk::Entry& box = form.pages.Current().picFind.txtFind;
  auto says = [&](const std::string& text) {
    bool ok = RunUntil([&] { return form.pages.Current().picFind.lblFindResult.get_text() == text; }, 5s);
    if (!ok) ADD_FAILURE() << "the bar says \"" << form.pages.Current().picFind.lblFindResult.get_text() << "\"";
    return ok;
  };
  test::SendKey(form.pages.Current().brwWebBrowser->Widget(), GDK_KEY_f, GDK_CONTROL_MASK);
  ASSERT_TRUE(box.is_focus());
  box.set_text("aPPle");
  ASSERT_TRUE(says("3 件中 1 件目"));
  EXPECT_EQ(Selected(form), "Apple");
  struct Step {
    unsigned mods;
    const char* says;
    const char* selected;
  } steps[] = {
      {0, "3 件中 2 件目", "APPLE"},
      {0, "3 件中 3 件目", "apple"},
      {0, "3 件中 1 件目", "Apple"},               // wraps to the top
      {GDK_SHIFT_MASK, "3 件中 3 件目", "apple"},  // and back to the end
      {GDK_SHIFT_MASK, "3 件中 2 件目", "APPLE"},
  };
  // Enter and Shift+Enter from the keyboard, through the X server.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.says);
    test::PressKeys({s.mods ? "shift+Return" : "Return"});
    ASSERT_TRUE(says(s.says));
    EXPECT_TRUE(RunUntil([&] { return Selected(form) == s.selected; }, 5s)) << Selected(form);
  }
  box.set_text("pear");
  ASSERT_TRUE(says("見つかりません"));
  test::SendKey(box, GDK_KEY_Escape);
  EXPECT_FALSE(form.pages.Current().picFind.get_visible());
  EXPECT_TRUE(form.pages.Current().brwWebBrowser->Widget().is_focus());
}

TEST_F(Session, ZoomIsSeenByThePage) {
  frmBrowser& form = Start();
  Enter(form, server_->Url("/a"));
  ASSERT_TRUE(TitleBecomes(form, "Page A - Vellor+"));
  WebView& view = form.pages.Current().brwWebBrowser.View();
  auto width = [&] { return std::atof(test::EvalInPage(view, "String(innerWidth)").c_str()); };
  // Once the view has its size.
  ASSERT_TRUE(RunUntil([&] { return width() > 100; }));
  const double full = width();
  // The page's width in CSS pixels is the view's divided by the zoom.
  auto width_becomes = [&](double zoom) {
    return RunUntil([&] { return std::fabs(width() - full / zoom) <= 1; }, 5s);
  };
  Gtk::Widget& page = form.pages.Current().brwWebBrowser->Widget();
  test::SendKey(page, GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  EXPECT_TRUE(width_becomes(1.1));
  test::SendKey(page, GDK_KEY_equal, GDK_CONTROL_MASK);
  EXPECT_TRUE(width_becomes(1.2));
  test::SendKey(page, GDK_KEY_minus, GDK_CONTROL_MASK);
  test::SendKey(page, GDK_KEY_minus, GDK_CONTROL_MASK);
  test::SendKey(page, GDK_KEY_minus, GDK_CONTROL_MASK);
  EXPECT_TRUE(width_becomes(0.9));
  test::SendKey(page, GDK_KEY_0, GDK_CONTROL_MASK);
  EXPECT_TRUE(width_becomes(1.0));
}

TEST_F(Session, APagesOwnFullScreenFillsTheScreenAndEscLeavesIt) {
  frmBrowser& form = Start();
  Enter(form, server_->Url("/video"));
  ASSERT_TRUE(TitleBecomes(form, "Video - Vellor+"));
  WebView& view = form.pages.Current().brwWebBrowser.View();
  Gtk::Widget& page = form.pages.Current().brwWebBrowser->Widget();
  // Full screen, for the window and for the page (its element, or none).
  auto full_screen_becomes = [&](bool full) {
    return RunUntil([&] { return form.fullScreen.PageFullScreen() == full && form.FullScreen() == full; },
                    10s) &&
           RunUntil([&] {
             return test::EvalInPage(view, "String(document.fullscreenElement && "
                                           "document.fullscreenElement.id)") ==
                    (full ? "video" : "null");
           });
  };
  // The page asks with a key press, as a user's gesture.
  page.grab_focus();
  test::PressKeys({"space"});
  ASSERT_TRUE(full_screen_becomes(true));
  EXPECT_TRUE(RunUntil([&] { return page.get_allocated_width() == 1280; }));
  EXPECT_FALSE(form.tbToolBar.get_visible());

  test::PressKeys({"Escape"});
  ASSERT_TRUE(full_screen_becomes(false));
  EXPECT_TRUE(form.tbToolBar.get_visible());

  // F11 ends the page's full screen too.
  page.grab_focus();
  test::PressKeys({"space"});
  ASSERT_TRUE(full_screen_becomes(true));
  test::PressKeys({"F11"});
  EXPECT_TRUE(full_screen_becomes(false));
}

TEST_F(Session, CtrlPOpensThePrintDialogInJapaneseAndCancelLeavesThePage) {
  // As the program starts; the other tests keep the test's own language.
  const char* language = g_getenv("LANGUAGE");
  std::string saved = language ? language : "";
  UseJapaneseMessages();
  frmBrowser& form = Start();
  Enter(form, server_->Url("/a"));
  ASSERT_TRUE(TitleBecomes(form, "Page A - Vellor+"));
  // The dialog runs its own main loop: watch for it from inside that loop.
  std::string dialog_title;
  bool modal = false;
  auto watch = Glib::signal_timeout().connect(
      [&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* l = windows; l; l = l->next) {
          GtkWidget* w = GTK_WIDGET(l->data);
          if (g_strcmp0(G_OBJECT_TYPE_NAME(w), "GtkPrintUnixDialog") != 0 ||
              !gtk_widget_get_mapped(w))
            continue;
          dialog_title = gtk_window_get_title(GTK_WINDOW(w));
          modal = gtk_window_get_modal(GTK_WINDOW(w)) &&
                  gtk_window_get_transient_for(GTK_WINDOW(w)) == GTK_WINDOW(form.gobj());
          gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        }
        g_list_free(windows);
        return dialog_title.empty();
      },
      10);
  int hits = server_->Hits("/a");
  test::SendKey(form.pages.Current().brwWebBrowser->Widget(), GDK_KEY_p, GDK_CONTROL_MASK);  // returns once closed
  watch.disconnect();
  EXPECT_EQ(dialog_title, "印刷");
  EXPECT_TRUE(modal);
  // Cancelled: nothing printed, the page as it was.
  EXPECT_EQ(form.get_title(), "Page A - Vellor+");
  EXPECT_EQ(server_->Hits("/a"), hits);
  if (language)
    g_setenv("LANGUAGE", saved.c_str(), TRUE);
  else
    g_unsetenv("LANGUAGE");
}

}  // namespace
}  // namespace vellor
