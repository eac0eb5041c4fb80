// Typing into the real program as a user does, keys through the X server:
// the address box while the page keeps changing, words searched for, and
// Japanese typed with GTK's own input method (Ctrl+Shift+U).
#include <gtest/gtest.h>

#include "EngineProbe.h"
#include "LoopbackServer.h"
#include "Program.h"
#include "TestDisplay.h"
#include "UserInput.h"
#include "browse/rules/WindowTitle.h"
#include "browse/engine/WebKitView.h"
#include "settings/FileSettingsStore.h"
#include "shell/Module1.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::RunUntil;

using test::Page;

class Typing : public test::ProgramTest<> {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::LoopbackServer;
    server_->Route("/a", Page("Page A"));
    server_->Route("/b", Page("ページ B"));
    server_->Route("/search", Page("検索結果"));
    // A clock in the title, as chat and mail pages have.
    server_->Route("/ticker", Page("tick", "<script>let n = 0; setInterval(() => "
                                           "document.title = 'tick ' + ++n, 20)</script>"));
  }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override {
    ProgramTest::SetUp();
    form_ = &Start([] {
      auto view = std::make_unique<WebKitView>(test::TestDownloads());
      view->SetSearchSite(server_->Url("/search"));
      return std::unique_ptr<WebView>(std::move(view));
    });
    ASSERT_TRUE(TitleBecomes("スタートページ - Vellor+"));
    entry_ = form_->cboAddress.get_entry();
  }

  testing::AssertionResult TitleBecomes(const std::string& title) {
    return test::TitleBecomes(*form_, title);
  }
  bool TextBecomes(const std::string& text) {
    bool ok = RunUntil([&] { return entry_->get_text() == text; }, 5s);
    if (!ok) ADD_FAILURE() << "box holds \"" << entry_->get_text() << "\", not \"" << text << "\"";
    return ok;
  }
  // Ctrl+L, the address, Enter.
  void Open(const std::string& address) {
    test::PressKeys({"ctrl+l"});
    ASSERT_TRUE(RunUntil([&] { return entry_->has_focus(); }));
    test::TypeText(address);
    ASSERT_TRUE(TextBecomes(address));
    test::PressKeys({"Return"});
  }

  static inline test::LoopbackServer* server_ = nullptr;
  frmBrowser* form_ = nullptr;
  Gtk::Entry* entry_ = nullptr;
};

TEST_F(Typing, AddressTypedSlowlyWhileThePageRetitlesItselfOpensAsTyped) {
  const std::string ticker = server_->Url("/ticker");
  Open(ticker.substr(7));
  ASSERT_TRUE(RunUntil([&] { return form_->get_title().find("tick ") == 0; }, 10s));

  test::PressKeys({"ctrl+l"});
  const std::string typed = server_->Url("/b").substr(7);
  std::string so_far;
  for (char c : typed) {
    // Between two keys the page's title changes at least once.
    const std::string title = form_->get_title();
    ASSERT_TRUE(RunUntil([&] { return form_->get_title() != title; }, 5s));
    test::TypeText(std::string(1, c));
    so_far += c;
    ASSERT_TRUE(TextBecomes(so_far));
  }
  // The list still follows the page.
  Glib::ustring first;
  form_->cboAddress.get_model()->children().begin()->get_value(0, first);
  EXPECT_EQ(first, ticker);

  test::PressKeys({"Return"});
  ASSERT_TRUE(TitleBecomes("ページ B" + std::string(kTitleSuffix)));
  EXPECT_EQ(server_->Hits("/b"), 1);
  EXPECT_EQ(entry_->get_text(), server_->Url("/b"));
}

TEST_F(Typing, JapaneseWordsConfirmedWithEnterStayAndAreThenSearchedFor) {
  Open(server_->Url("/a").substr(7));
  ASSERT_TRUE(TitleBecomes("Page A" + std::string(kTitleSuffix)));
  const int hits = server_->Hits("/a");

  test::PressKeys({"ctrl+l", "BackSpace"});
  ASSERT_TRUE(TextBecomes(""));
  // 東京 天気: each character confirmed with Enter, which opens nothing.
  for (auto [hex, text] : {std::pair{"6771", "東"}, {"4eac", "東京"}, {"", "東京 "},
                           {"5929", "東京 天"}, {"6c17", "東京 天気"}}) {
    if (*hex) {
      test::PressKeys({"ctrl+shift+u"});
      for (const char* d = hex; *d; ++d) test::TypeText(std::string(1, *d));
      test::PressKeys({"Return"});
    } else {
      test::PressKeys({"space"});
    }
    ASSERT_TRUE(TextBecomes(text));
  }
  test::Drain();
  EXPECT_FALSE(form_->pages.Current().brwWebBrowser->Busy());
  EXPECT_EQ(form_->pages.Current().brwWebBrowser->LocationURL(), server_->Url("/a"));
  EXPECT_EQ(server_->Hits("/a"), hits);
  EXPECT_EQ(server_->Hits("/search"), 0);

  // The Enter after that searches for the words.
  test::PressKeys({"Return"});
  ASSERT_TRUE(TitleBecomes("検索結果" + std::string(kTitleSuffix)));
  EXPECT_EQ(server_->Hits("/search"), 1);
  EXPECT_EQ(entry_->get_text(),
            server_->Url("/search") + "?q=%E6%9D%B1%E4%BA%AC%20%E5%A4%A9%E6%B0%97&kl=jp-jp");
}

}  // namespace
}  // namespace vellor
