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
#include "Program.h"
#include "EngineProbe.h"
#include "TestDisplay.h"
#include "browse/rules/ErrorPages.h"
#include "browse/rules/WindowTitle.h"
#include "favorites/rules/Favorites.h"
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

// Kills every web content process below this one; false when there was none.
bool KillWebProcesses() {
  bool killed = false;
  for (pid_t pid : test::OwnWebProcesses()) killed |= ::kill(pid, SIGKILL) == 0;
  return killed;
}

// The visible text of the page the view shows.
std::string PageText(frmBrowser& form) {
  return test::EvalInPage(form.pages.Current().brwWebBrowser.View(), "document.body.innerText");
}

class CrashTest : public test::ProgramTest<> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    server_.Route("/a", Page("Page A"));
    server_.Route("/b", Page("ページ B"));
    server_.Route("/slow", Page("Slow page"));
    server_.Hold("/slow");  // never answered

    std::vector<SettingsChange> favorites{SettingsChange::DeleteSection(kFavoritesSection)};
    for (int slot = 0; slot < kFavoriteSlots; ++slot)
      favorites.push_back(SettingsChange::Write(kFavoritesSection, SlotKey(slot, slot ? "" : "B"),
                                                slot ? "http://" : server_.Url("/b")));
    store_->Apply(kFavoritesWriteApplication, favorites);

    // As the program starts.
    form_ = &Start(&test::NewEngineView);
    ASSERT_TRUE(TitleBecomes(*form_, "スタートページ" + std::string(kTitleSuffix)));
  }

  // The window is still there and its main loop runs.
  bool StillAnswers() {
    bool idle = false;
    Glib::signal_idle().connect_once([&] { idle = true; });
    return form_->get_visible() && form_->get_mapped() && RunUntil([&] { return idle; }, 5s);
  }

  test::LoopbackServer server_;
  frmBrowser* form_ = nullptr;
};

TEST_F(CrashTest, WindowSaysThePageStoppedAndGoesOnWorking) {
  const std::string crashed = ErrorPageTitle(ErrorPage::kCrashed) + kTitleSuffix;
  ASSERT_EQ(ErrorPageTitle(ErrorPage::kCrashed), "ページが動作を停止しました");

  // While a page is shown.
  Enter(*form_, server_.Url("/a"));
  ASSERT_TRUE(TitleBecomes(*form_, "Page A" + std::string(kTitleSuffix)));
  ASSERT_TRUE(KillWebProcesses());
  ASSERT_TRUE(TitleBecomes(*form_, crashed));
  EXPECT_TRUE(StillAnswers());
  EXPECT_NE(PageText(*form_).find("ページが動作を停止しました"), std::string::npos) << PageText(*form_);
  EXPECT_EQ(form_->cboAddress.get_entry_text(), server_.Url("/a"));

  // The toolbar: Refresh brings the page back in a new web process.
  const int hits = server_.Hits("/a");
  ASSERT_TRUE(Press(*form_, "Refresh"));
  ASSERT_TRUE(TitleBecomes(*form_, "Page A" + std::string(kTitleSuffix)));
  EXPECT_EQ(server_.Hits("/a"), hits + 1);

  // While a load is under way: the busy text gives way to the crash page.
  Enter(*form_, server_.Url("/slow"));
  ASSERT_TRUE(TitleBecomes(*form_, kBusyText));
  ASSERT_TRUE(KillWebProcesses());
  ASSERT_TRUE(TitleBecomes(*form_, crashed));
  EXPECT_TRUE(RunUntil([&] { return !form_->timTimer.Enabled(); }));
  EXPECT_TRUE(StillAnswers());

  // A favorite opens, and so does Home.
  form_->favorites.mfm[0].activate();
  ASSERT_TRUE(TitleBecomes(*form_, "ページ B" + std::string(kTitleSuffix)));
  EXPECT_EQ(form_->cboAddress.get_entry_text(), server_.Url("/b"));
  ASSERT_TRUE(Press(*form_, "Home"));
  ASSERT_TRUE(TitleBecomes(*form_, "スタートページ" + std::string(kTitleSuffix)));
}

}  // namespace
}  // namespace vellor
