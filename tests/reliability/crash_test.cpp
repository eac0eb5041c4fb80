// The whole window with the real engine when the web content process dies:
// the window stays open, says so in Japanese, and the toolbar and the
// favorites go on working.
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "LoopbackServer.h"
#include "EngineProbe.h"
#include "TestDisplay.h"
#include "browse/ErrorPages.h"
#include "browse/WindowTitle.h"
#include "favorites/Favorites.h"
#include "settings/FileSettingsStore.h"
#include "shell/Module1.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::RunFor;
using test::RunUntil;

std::string Page(const std::string& title) {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + title +
         "</title></head><body><p>" + title + "</p></body></html>";
}

// Kills every web content process below this one; false when there was none.
bool KillWebProcesses() {
  bool killed = false;
  for (pid_t pid : test::OwnWebProcesses()) killed |= ::kill(pid, SIGKILL) == 0;
  return killed;
}

// The visible text of the page the view shows.
std::string PageText(frmBrowser& form) {
  return test::EvalInPage(form.brwWebBrowser.View(), "document.body.innerText");
}

class CrashTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.Route("/a", {200, Page("Page A")});
    server_.Route("/b", {200, Page("ページ B")});
    test::Reply slow{200, Page("Slow page")};
    slow.delay = 3000ms;
    server_.Route("/slow", slow);

    root_ = std::filesystem::temp_directory_path() / ("vellor-crash-" + std::to_string(getpid()));
    std::filesystem::remove_all(root_);
    store_ = std::make_unique<FileSettingsStore>(root_);
    std::vector<SettingsChange> favorites{SettingsChange::DeleteSection(kFavoritesSection)};
    for (int slot = 0; slot < kFavoriteSlots; ++slot)
      favorites.push_back(SettingsChange::Write(kFavoritesSection, SlotKey(slot, slot ? "" : "B"),
                                                slot ? "http://" : server_.Url("/b")));
    store_->Apply(kFavoritesWriteApplication, favorites);

    // As the program starts.
    module_ = std::make_unique<Module1>(*store_, &test::NewEngineView);
    module_->Main();
    form_ = module_->MainWindow();
    ASSERT_TRUE(TitleBecomes("スタートページ" + std::string(kTitleSuffix)));
  }
  void TearDown() override {
    module_.reset();
    RunFor(50ms);
    std::filesystem::remove_all(root_);
  }

  bool TitleBecomes(const std::string& title) {
    bool ok = RunUntil([&] { return form_->get_title() == title; }, 10s);
    if (!ok) ADD_FAILURE() << "title is \"" << form_->get_title() << "\", not \"" << title << "\"";
    return ok;
  }

  void Enter(const std::string& address) {
    form_->cboAddress.get_entry()->set_text(address);
    test::SendKey(*form_->cboAddress.get_entry(), GDK_KEY_Return);
  }

  void Press(const std::string& key) {
    int pressed = 0;
    for (auto& b : form_->tbToolBar.Buttons) {
      if (b->Key == key) {
        g_signal_emit_by_name(b->item.gobj(), "clicked");
        ++pressed;
      }
    }
    EXPECT_EQ(pressed, 1) << key;
  }

  // The window is still there and its main loop runs.
  bool StillAnswers() {
    bool idle = false;
    Glib::signal_idle().connect_once([&] { idle = true; });
    return form_->get_visible() && form_->get_mapped() && RunUntil([&] { return idle; }, 5s);
  }

  test::LoopbackServer server_;
  std::filesystem::path root_;
  std::unique_ptr<FileSettingsStore> store_;
  std::unique_ptr<Module1> module_;
  frmBrowser* form_ = nullptr;
};

TEST_F(CrashTest, WindowSaysThePageStoppedAndGoesOnWorking) {
  const std::string crashed = ErrorPageTitle(ErrorPage::kCrashed) + kTitleSuffix;
  ASSERT_EQ(ErrorPageTitle(ErrorPage::kCrashed), "ページが動作を停止しました");

  // While a page is shown.
  Enter(server_.Url("/a"));
  ASSERT_TRUE(TitleBecomes("Page A" + std::string(kTitleSuffix)));
  ASSERT_TRUE(KillWebProcesses());
  ASSERT_TRUE(TitleBecomes(crashed));
  EXPECT_TRUE(StillAnswers());
  EXPECT_NE(PageText(*form_).find("ページが動作を停止しました"), std::string::npos) << PageText(*form_);
  EXPECT_EQ(form_->cboAddress.get_entry_text(), server_.Url("/a"));

  // The toolbar: Refresh brings the page back in a new web process.
  const int hits = server_.Hits("/a");
  Press("Refresh");
  ASSERT_TRUE(TitleBecomes("Page A" + std::string(kTitleSuffix)));
  EXPECT_EQ(server_.Hits("/a"), hits + 1);

  // While a load is under way: the busy text gives way to the crash page.
  Enter(server_.Url("/slow"));
  ASSERT_TRUE(TitleBecomes(kBusyText));
  ASSERT_TRUE(KillWebProcesses());
  ASSERT_TRUE(TitleBecomes(crashed));
  EXPECT_TRUE(RunUntil([&] { return !form_->timTimer.Enabled(); }, 2s));
  EXPECT_TRUE(StillAnswers());

  // A favorite opens, and so does Home.
  form_->mfm[0].activate();
  ASSERT_TRUE(TitleBecomes("ページ B" + std::string(kTitleSuffix)));
  EXPECT_EQ(form_->cboAddress.get_entry_text(), server_.Url("/b"));
  Press("Home");
  ASSERT_TRUE(TitleBecomes("スタートページ" + std::string(kTitleSuffix)));
}

}  // namespace
}  // namespace vellor
