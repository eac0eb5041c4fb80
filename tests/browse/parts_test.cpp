// The window's parts on their own: pages that keep their state apart, the
// names screen readers read, and what a dropped failure leaves on stderr.
#include <gtest/gtest.h>

#include <atkmm/object.h>
#include <gtkmm/entry.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeWebView.h"
#include "TestDisplay.h"
#include "browse/rules/WindowTitle.h"
#include "settings/FileSettingsStore.h"
#include "shell/frmBrowser.h"
#include "ui/Guarded.h"

namespace vellor {
namespace {

class PartsTest : public testing::Test {
 public:
  PartsTest() : store_(test::FreshFolder()) {
    form_ = std::make_unique<frmBrowser>(store_, test::MakeFakeViews(view_));
    form_->Form_Load();
    form_->Tag = "0";
    form_->timTimer.SetEnabled(false);
    view_->calls.clear();
  }

  FileSettingsStore store_;
  test::FakeWebView* view_ = nullptr;  // the latest view the window made
  std::unique_ptr<frmBrowser> form_;
};

// A second page built in the same window keeps its find bar, zoom, notice,
// hang bar and title to itself, and what it tells does not reach the window
// while it is not the page shown.
TEST_F(PartsTest, TwoPagesInOneWindowKeepTheirOwnState) {
  form_->show();
  ASSERT_TRUE(test::WaitUntilDrawn(*form_));
  Page& first = form_->pages.Current();
  test::FakeWebView* first_view = view_;
  std::unique_ptr<Page> second = form_->pages.NewPage();
  test::FakeWebView* second_view = view_;
  ASSERT_NE(first_view, second_view);
  ASSERT_EQ(&form_->pages.Current(), &first);

  // Find: each bar searches its own view and shows its own result.
  first.picFind.Show();
  first.picFind.txtFind.set_text("eins");
  second->picFind.Show();
  second->picFind.txtFind.set_text("zwei");
  EXPECT_EQ(first_view->calls, std::vector<std::string>{"Find:eins:first"});
  EXPECT_EQ(second_view->calls, std::vector<std::string>{"Find:zwei:first"});
  second_view->FireFindResult(2, 5);
  EXPECT_EQ(second->picFind.lblFindResult.get_text(), "5 件中 2 件目");
  EXPECT_EQ(first.picFind.lblFindResult.get_text(), "");
  first.picFind.Hide();
  EXPECT_FALSE(first.picFind.get_visible());
  EXPECT_TRUE(second->picFind.get_visible());

  // Zoom and its notice.
  first_view->calls.clear();
  second->ZoomStep(1);
  EXPECT_DOUBLE_EQ(second_view->zoom, 1.1);
  EXPECT_DOUBLE_EQ(first_view->zoom, 1.0);
  EXPECT_TRUE(second->lblNotice.get_visible());
  EXPECT_EQ(second->lblNotice.get_text(), "拡大率 110%");
  EXPECT_FALSE(first.lblNotice.get_visible());

  // The hang bar.
  second_view->SetResponsive(false);
  EXPECT_TRUE(second->barHang.get_visible());
  EXPECT_FALSE(first.barHang.get_visible());

  // The title: the page shown takes the window's.
  first_view->title = "Eins";
  form_->timTimer_Timer();
  EXPECT_EQ(first.Title(), std::string("Eins") + kTitleSuffix);
  EXPECT_EQ(second->Title(), "");

  // The page not shown: its settling, menu and loading leave the window alone.
  second_view->title = "Zwei";
  second_view->url = "http://127.0.0.1/zwei";
  second_view->FirePageSettled();
  second_view->FireMenuCommand(Command::kBack);
  second->barHang_ClosePage();
  EXPECT_EQ(form_->get_title(), std::string("Eins") + kTitleSuffix);
  EXPECT_EQ(form_->cboAddress.get_entry_text(), "END!");
  EXPECT_FALSE(form_->timTimer.Enabled());
  EXPECT_TRUE(first_view->calls.empty());
  EXPECT_EQ(second_view->calls, (std::vector<std::string>{"Find:zwei:first", "SetZoom", "EndPage"}));
}

// The address the user was typing for a page put aside comes back with it;
// a page without one shows its own address.
TEST_F(PartsTest, AnAddressEditPutAsideComesBack) {
  AddressBar& box = form_->cboAddress;
  box.get_entry()->set_text("http://typed.example/");
  Page& page = form_->pages.Current();
  page.address_edit = box.Edit();
  ASSERT_EQ(page.address_edit, "http://typed.example/");
  box.Resume(std::nullopt, "http://127.0.0.1/other");
  EXPECT_EQ(box.get_entry_text(), "http://127.0.0.1/other");
  EXPECT_FALSE(box.IsUsers());
  box.Resume(page.address_edit, "http://127.0.0.1/mine");
  EXPECT_EQ(box.get_entry_text(), "http://typed.example/");
  EXPECT_TRUE(box.IsUsers());  // still the user's: a page's address does not replace it
  box.ShowAddress("http://127.0.0.1/loaded");
  EXPECT_EQ(box.get_entry_text(), "http://typed.example/");
}

TEST_F(PartsTest, BoxesWithoutALabelHaveAnAccessibleName) {
  struct Case {
    const char* what;
    Gtk::Widget& widget;
    const char* name;
  } cases[] = {
      {"address box", *form_->cboAddress.get_entry(), "アドレス"},
      {"find box", form_->pages.Current().picFind.txtFind, "ページ内検索"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto accessible = c.widget.get_accessible();
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->get_name(), c.name);
  }
}

// What stderr says while the steps run; restores it afterwards.
class CapturedStderr {
 public:
  CapturedStderr() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedStderr() { std::cerr.rdbuf(old_); }
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

struct Custom {};

TEST(Guarded, ADroppedFailureIsReportedOncePerKind) {
  struct Case {
    const char* what;
    std::function<void()> step;
    const char* says;  // nullptr: nothing more
  } cases[] = {
      {"a runtime error", [] { throw std::runtime_error("guarded test: refused"); },
       "std::runtime_error: guarded test: refused"},
      {"the same again", [] { throw std::runtime_error("guarded test: refused"); }, nullptr},
      {"the same type, another message", [] { throw std::runtime_error("guarded test: other"); },
       "std::runtime_error: guarded test: other"},
      {"another type, the same message", [] { throw std::logic_error("guarded test: refused"); },
       "std::logic_error: guarded test: refused"},
      {"not an exception class", [] { throw Custom{}; }, "Custom"},
      {"a step that succeeds", [] {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedStderr err;
    Guarded(c.step);
    const std::string text = err.Text();
    if (!c.says) {
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_EQ(text.rfind("Vellor+: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

}  // namespace
}  // namespace vellor
