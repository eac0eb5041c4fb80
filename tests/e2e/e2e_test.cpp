// A user's session with the real engine: typing addresses, the toolbar, and
// favorites saved in the editor, against pages served from 127.0.0.1.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "EngineProbe.h"
#include "LoopbackServer.h"
#include "TestDisplay.h"
#include "browse/WindowTitle.h"
#include "favorites/Dialog.h"
#include "settings/FileSettingsStore.h"
#include "shell/Module1.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using test::RunFor;
using test::RunUntil;

std::string Page(const std::string& title) {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + title +
         "</title></head><body><p>" + title + "</p></body></html>";
}

class Session : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::LoopbackServer;
    server_->Route("/a", {200, Page("Page A")});
    server_->Route("/b", {200, Page("ページ B")});
    Reply slow{200, Page("Slow page")};
    slow.delay = 1500ms;
    server_->Route("/slow", slow);
  }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override {
    store_ = std::make_unique<FileSettingsStore>(test::FreshFolder());
  }
  void TearDown() override {
    module_.reset();
    RunFor(50ms);
  }

  frmBrowser& Start() {
    module_.reset();
    module_ = std::make_unique<Module1>(*store_, &test::NewEngineView);
    module_->Main();
    frmBrowser& form = *module_->MainWindow();
    EXPECT_TRUE(RunUntil([&] { return form.is_active(); }));
    EXPECT_TRUE(RunUntil([&] { return form.get_title() == "スタートページ - Vellor+"; }))
        << form.get_title();
    return form;
  }

  // Types an address into the box and presses Enter.
  void Enter(frmBrowser& form, const std::string& address) {
    form.cboAddress.get_entry()->grab_focus();
    form.cboAddress.get_entry()->set_text(address);
    test::SendKey(*form.cboAddress.get_entry(), GDK_KEY_Return);
  }

  void Press(frmBrowser& form, const std::string& key) {
    for (auto& b : form.tbToolBar.Buttons)
      if (b->Key == key) g_signal_emit_by_name(b->item.gobj(), "clicked");
  }

  bool TitleBecomes(frmBrowser& form, const std::string& title) {
    bool ok = RunUntil([&] { return form.get_title() == title; }, 10s);
    if (!ok) ADD_FAILURE() << "title is \"" << form.get_title() << "\", not \"" << title << "\"";
    return ok;
  }

  static test::LoopbackServer* server_;
  std::unique_ptr<FileSettingsStore> store_;
  std::unique_ptr<Module1> module_;
};

test::LoopbackServer* Session::server_ = nullptr;

TEST_F(Session, TypedAddressShowsBusyThenTitleAndTheToolbarNavigates) {
  frmBrowser& form = Start();
  EXPECT_EQ(form.cboAddress.get_entry_text(), "vellor:///pages/start.html");

  const std::string slow = server_->Url("/slow");
  Enter(form, slow);
  ASSERT_TRUE(TitleBecomes(form, kBusyText));
  ASSERT_TRUE(TitleBecomes(form, "Slow page - Vellor+"));
  EXPECT_EQ(form.cboAddress.get_entry_text(), slow);
  EXPECT_TRUE(RunUntil([&] { return !form.timTimer.Enabled(); }));

  // Without a scheme, as users type it.
  Enter(form, "127.0.0.1:" + std::to_string(server_->port()) + "/b");
  ASSERT_TRUE(TitleBecomes(form, "ページ B - Vellor+"));
  EXPECT_EQ(form.cboAddress.get_entry_text(), server_->Url("/b"));

  Press(form, "Back");
  ASSERT_TRUE(TitleBecomes(form, "Slow page - Vellor+"));
  Press(form, "Forward");
  ASSERT_TRUE(TitleBecomes(form, "ページ B - Vellor+"));

  int hits = server_->Hits("/b");
  Press(form, "Refresh");
  ASSERT_TRUE(RunUntil([&] { return server_->Hits("/b") == hits + 1; }));
  ASSERT_TRUE(TitleBecomes(form, "ページ B - Vellor+"));

  // Stop during a slow load: the current page's title at once, and no busy
  // text after it.
  Enter(form, slow);
  ASSERT_TRUE(TitleBecomes(form, kBusyText));
  Press(form, "Stop");
  EXPECT_NE(form.get_title(), kBusyText);
  EXPECT_FALSE(form.timTimer.Enabled());
  EXPECT_TRUE(RunUntil([&] { return !form.brwWebBrowser->Busy(); }, 1s));
  RunFor(1700ms);  // past the moment the server answers
  EXPECT_EQ(form.get_title(), "ページ B - Vellor+");
  EXPECT_EQ(form.cboAddress.get_entry_text(), server_->Url("/b"));

  Press(form, "Home");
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
