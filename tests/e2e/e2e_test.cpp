// A user's session with the real engine: typing addresses, the toolbar, and
// favorites saved in the editor, against pages served from 127.0.0.1.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "EngineProbe.h"
#include "LoopbackServer.h"
#include "Program.h"
#include "TestDisplay.h"
#include "browse/WindowTitle.h"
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
  ASSERT_TRUE(TitleBecomes(form, "ページ B - Vellor+"));

  // Stop during a slow load: the current page's title at once, and no busy
  // text after it.
  server_->Hold("/slow");
  Enter(form, slow);
  ASSERT_TRUE(TitleBecomes(form, kBusyText));
  ASSERT_TRUE(Press(form, "Stop"));
  EXPECT_NE(form.get_title(), kBusyText);
  EXPECT_FALSE(form.timTimer.Enabled());
  EXPECT_TRUE(RunUntil([&] { return !form.brwWebBrowser->Busy(); }, 1s));
  // Past the moment the server answers, if the request reached it.
  EXPECT_TRUE(test::AnswerHeld(*server_, "/slow"));
  EXPECT_TRUE(test::SettleView(form.brwWebBrowser.View()));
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
  auto scrolled = [&] { return std::stoi("0" + test::EvalInPage(form.brwWebBrowser.View(),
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
  Dialog* editor = form.Editor();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(RunUntil([&] { return editor->is_active(); }));
  editor->faname[0].set_text("A のページ");
  editor->faurl[0].set_text(server_->Url("/a"));
  editor->faname[1].set_text("B");
  editor->faurl[1].set_text(server_->Url("/b"));
  test::SendKey(editor->faurl[1], GDK_KEY_Return);  // Enter is OK
  ASSERT_TRUE(RunUntil([&] { return form.Editor() == nullptr && form.is_active(); }));
  ASSERT_TRUE(RunUntil([&] { return form.mfm[0].get_label() == "0.A のページ"; }));
  EXPECT_EQ(form.mfm[1].get_label(), "1.B");

  form.mfm[0].activate();
  ASSERT_TRUE(TitleBecomes(form, "Page A - Vellor+"));
  EXPECT_EQ(form.cboAddress.get_entry_text(), server_->Url("/a"));

  form.close();
  frmBrowser& again = Start();
  EXPECT_EQ(again.mfm[0].get_label(), "0.A のページ");
  again.mfm[1].activate();
  ASSERT_TRUE(TitleBecomes(again, "ページ B - Vellor+"));
}

}  // namespace
}  // namespace vellor
