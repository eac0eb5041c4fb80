// Damaged and unreadable settings files at start, as a user meets them: the
// readable favorites are in the menu, a bar under the address strip says
// what happened and names the copy kept aside, and the next close writes a
// file that the next start reads whole.
#include <gtest/gtest.h>
#include <gtkmm/button.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FakeWebView.h"
#include "Folders.h"
#include "Program.h"
#include "TestDisplay.h"
#include "settings/FileSettingsStore.h"
#include "settings/SettingsFile.h"
#include "shell/Module1.h"
#include "shell/frmBrowser.h"
#include "shell/rules/RootPolicy.h"

namespace fs = std::filesystem;

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::RunUntil;

constexpr char kFile[] =
    "{\"format\":1,\"application\":\"quillfern\",\"sections\":[\n"
    "{\"name\":\"vellor\",\"entries\":[\n[\"top\",\"900\"],\n[\"left\",\"900\"]]},\n"
    "{\"name\":\"vellorplus\",\"entries\":[\n[\"0.Alpha\",\"http://a/\"],\n[\"1.Beta\",\"http://b/\"],\n"
    "[\"2.Gamma\",\"http://c/\"]]}]}\n";

struct StartCase {
  std::string name;
  std::function<void(const fs::path& data)> damage;
  std::vector<std::string> captions;  // of the first three menu items
  std::string says;                   // what the bar says, "" when it stays hidden
  bool kept_aside;                    // the bar names a copy kept aside
  bool while_running = false;         // the damage happens after the start
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<StartCase>& Cases() {
  static const std::vector<StartCase> cases = {
      {"Intact", [](const fs::path& p) { Write(p, kFile); }, {"0.Alpha", "1.Beta", "2.Gamma"}, "", false},
      {"OneNameNotUtf8", [](const fs::path& p) { Write(p, Replace(kFile, "Beta", "B\xff" "ta")); },
       {"0.Alpha", "2.Gamma", "2."}, "読める部分だけを読み込みました", true},
      {"Truncated", [](const fs::path& p) { Write(p, std::string(kFile).substr(0, std::string(kFile).find("2.Gamma"))); },
       {"0.Alpha", "1.Beta", "2."}, "読める部分だけを読み込みました", true},
      {"UnknownTopLevelKey", [](const fs::path& p) { Write(p, Replace(kFile, "\"sections\"", "\"zoom\":2,\"sections\"")); },
       {"0.Alpha", "1.Beta", "2.Gamma"}, "", false},
      {"FolderAtStart", [](const fs::path& p) { fs::create_directories(p / "inner"); }, {"0.", "1.", "2."},
       "を読み込めません（通常のファイルではありません）", false},
      {"FolderInItsPlace",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directories(p / "inner");
       },
       {"0.Alpha", "1.Beta", "2.Gamma"}, "を読み込めません（通常のファイルではありません）", false, true},
  };
  return cases;
}

class StartWithFile : public testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override {
    root_ = test::FreshFolder();
    fs::create_directories(root_ / "quillfern");
    if (GetParam().while_running) {
      Write(Data(), kFile);
    } else {
      GetParam().damage(Data());
    }
    store_ = std::make_unique<FileSettingsStore>(root_);
  }
  void TearDown() override {
    module_.reset();
    test::Drain();
  }
  fs::path Data() const { return root_ / "quillfern" / "settings.json"; }

  frmBrowser& Start() {
    module_ = std::make_unique<Module1>(*store_, test::MakeFakeViews(view_));
    module_->Main();
    frmBrowser& form = *module_->MainWindow();
    EXPECT_TRUE(RunUntil([&] { return form.get_mapped() && form.is_active(); }));
    return form;
  }

  fs::path root_;
  std::unique_ptr<FileSettingsStore> store_;
  std::unique_ptr<Module1> module_;
  test::FakeWebView* view_ = nullptr;
};

TEST_P(StartWithFile, ReadableFavoritesStayAndTheUserIsToldOnce) {
  const StartCase& c = GetParam();
  frmBrowser& form = Start();
  if (c.while_running) {
    c.damage(Data());
    // What the window's next activation does; the menu keeps what it showed.
    EXPECT_THROW(form.FavoritesFill(), SettingsError);
    form.barNotice.ShowStoreNotice();
  }
  for (std::size_t i = 0; i < c.captions.size(); ++i) EXPECT_EQ(form.favorites.mfm[i].get_label(), c.captions[i]);

  NoticeBar& bar = form.barNotice;
  ASSERT_EQ(bar.get_visible(), !c.says.empty());
  if (!c.says.empty()) {
    EXPECT_NE(bar.Text().find(c.says), std::string::npos) << bar.Text();
    std::string kept;
    for (const auto& entry : fs::directory_iterator(Data().parent_path())) {
      if (entry.path().filename().string().rfind("settings.json.corrupt-", 0) == 0) {
        kept = entry.path().string();
      }
    }
    EXPECT_EQ(!kept.empty(), c.kept_aside);
    if (c.kept_aside) {
      EXPECT_NE(bar.Text().find(kept), std::string::npos) << bar.Text();
    }

    // Right under the address strip, as wide as the window, over the page:
    // no control moves.
    ASSERT_TRUE(RunUntil([&] { return bar.get_allocated_height() > 1; }));
    const auto strip = form.picAddress.get_allocation();
    EXPECT_EQ(bar.get_allocation().get_y(), strip.get_y() + strip.get_height());
    EXPECT_EQ(bar.get_allocation().get_width(), strip.get_width());
    EXPECT_EQ(form.pages.Current().brwWebBrowser.Top(), 1095.0f);
    EXPECT_EQ(form.picAddress.Top(), 735.0f);

    bar.CloseButton()->clicked();
    EXPECT_FALSE(bar.get_visible());
    // Once: the next activation and the next read say nothing more.
    try {
      form.FavoritesFill();
    } catch (const SettingsError&) {
      // the folder is still there
    }
    form.barNotice.ShowStoreNotice();
    EXPECT_FALSE(bar.get_visible());
  }

  form.close();
  ASSERT_TRUE(RunUntil([&] { return !form.get_visible(); }));
  ASSERT_TRUE(test::WaitForSaves());
  if (c.name.rfind("Folder", 0) == 0) {
    EXPECT_TRUE(fs::is_directory(Data() / "inner"));  // left as it was
    return;
  }
  // The next start reads the file whole.
  const auto written = ParseSettingsFile(Read(Data()));
  ASSERT_TRUE(written);
  const auto* favorites = written->FindSection("vellorplus");
  ASSERT_TRUE(favorites);
  for (std::size_t i = 0; i < favorites->entries.size(); ++i) {
    EXPECT_EQ(favorites->entries[i].key, c.captions[i]);
  }
  if (c.name == "UnknownTopLevelKey") {
    EXPECT_EQ(written->extras().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, StartWithFile, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vellor

namespace vellor {
namespace {

// The bars start-up asks for: over the page under the address strip, one
// below the other, moving no control; the root bar has no 閉じる.
class StartBarsTest : public test::ProgramTest<> {};

TEST_F(StartBarsTest, BarsLieUnderTheAddressStripOneBelowTheOther) {
  struct Case {
    const char* name;
    std::vector<StartBar> bars;
  } cases[] = {
      {"running as root", {{kRunningAsRoot, false}}},
      {"nothing saved", {{"何も保存されません", true}}},
      {"root and a mended store", {{kRunningAsRoot, false}, {"cookies.sqlite が壊れていた", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frmBrowser& form = Start();
    module_->ShowStartBars(c.bars);
    const auto& bars = module_->Bars().Bars();
    ASSERT_EQ(bars.size(), c.bars.size());
    ASSERT_TRUE(RunUntil([&] {
      for (const auto& bar : bars)
        if (bar->get_allocated_height() <= 1) return false;
      return true;
    }));
    const auto strip = form.picAddress.get_allocation();
    int top = strip.get_y() + strip.get_height();
    for (std::size_t i = 0; i < bars.size(); ++i) {
      NoticeBar& bar = *bars[i];
      EXPECT_TRUE(bar.get_visible());
      EXPECT_EQ(bar.Text(), c.bars[i].text);
      EXPECT_EQ(bar.get_allocation().get_y(), top) << i;
      EXPECT_EQ(bar.get_allocation().get_width(), strip.get_width());
      EXPECT_EQ(bar.CloseButton()->get_visible(), c.bars[i].closable);
      top += bar.get_allocation().get_height();
    }
    EXPECT_EQ(form.pages.Current().brwWebBrowser.Top(), 1095.0f);
    EXPECT_EQ(form.picAddress.Top(), 735.0f);

    // The root bar stays; the others close, and the ones below move up.
    for (const auto& bar : bars) bar->Close();
    test::Drain();
    int open_top = strip.get_y() + strip.get_height();
    for (std::size_t i = 0; i < bars.size(); ++i) {
      EXPECT_EQ(bars[i]->get_visible(), !c.bars[i].closable) << i;
      if (!bars[i]->get_visible()) continue;
      ASSERT_TRUE(RunUntil([&] { return bars[i]->get_allocation().get_y() == open_top; }));
      open_top += bars[i]->get_allocation().get_height();
    }
    Stop();
  }
}

// A notice that comes later (the history's, say) goes above the start bars,
// which move down below it, and follow it when its text changes its height.
TEST_F(StartBarsTest, StartBarsMoveBelowALaterNotice) {
  frmBrowser& form = Start();
  module_->ShowStartBars({{kRunningAsRoot, false}});
  NoticeBar& root = *module_->Bars().Bars().at(0);
  auto below_notice = [&] {
    const auto notice = form.barNotice.get_allocation();
    return form.barNotice.get_allocated_height() > 1 && root.get_allocated_height() > 1 &&
           root.get_allocation().get_y() == notice.get_y() + notice.get_height();
  };
  for (const char* text : {"履歴のデータベースが壊れていたため、新しく作り直しました。元のファイルは "
                           "/home/someone/.local/share/vellorplus/history.sqlite.corrupt-20270104-012817 "
                           "に保存してあります。",
                           "短い知らせ"}) {
    SCOPED_TRACE(text);
    form.barNotice.Show(text);
    EXPECT_TRUE(RunUntil(below_notice));
  }
  Stop();
}

}  // namespace
}  // namespace vellor

namespace vellor {
namespace {

class StartBarsWithTabs : public test::ProgramTest<> {};

// With the row of tabs showing, the settings notice and the start-up bars
// stack from under it, over the page; with one tab again, from under the
// address strip.
TEST_F(StartBarsWithTabs, BarsStackBelowTheRowOfTabs) {
  frmBrowser& form = Start();
  module_->ShowStartBars({{kRunningAsRoot, false}, {"何も保存されません", true}});
  form.barNotice.Show("設定ファイルを読めませんでした");
  std::vector<Gtk::Widget*> stack = {&form.barNotice};
  for (const auto& bar : module_->Bars().Bars()) stack.push_back(bar.get());
  // Each bar right under the one above it, the first at `top`.
  auto stacked_from = [&](int top) {
    for (Gtk::Widget* bar : stack) {
      const Gtk::Allocation at = bar->get_allocation();
      if (!bar->get_mapped() || at.get_height() <= 1 || at.get_y() != top) return false;
      top += at.get_height();
    }
    return true;
  };
  const Gtk::Allocation address = form.picAddress.get_allocation();
  const int under_address = address.get_y() + address.get_height();
  ASSERT_TRUE(RunUntil([&] { return stacked_from(under_address); }));

  form.tabCommands.NewTab();
  ASSERT_TRUE(RunUntil([&] {
    const int page_top = form.pages.Current().picView.get_allocation().get_y();
    return page_top > form.pages.Tabs().get_allocation().get_y() && stacked_from(page_top);
  }));
  form.pages.ShowPage(form.pages.PageAt(0));
  EXPECT_TRUE(RunUntil([&] {
    return stacked_from(form.pages.Current().picView.get_allocation().get_y());
  }));

  form.pages.ClosePage(form.pages.PageAt(1));
  EXPECT_TRUE(RunUntil([&] { return stacked_from(under_address); }));
}

}  // namespace
}  // namespace vellor

namespace vellor {
namespace {

class BarsOverThePage : public test::ProgramTest<> {
 protected:
  // The program with its first tab shown (its view: first_view_); with
  // `tabs`, a second one behind it, so that the row of tabs shows.
  frmBrowser& StartOnFirstTab(bool tabs) {
    frmBrowser& form = Start();
    first_view_ = view_;
    if (tabs) {
      form.tabCommands.NewTab();
      form.pages.ShowPage(form.pages.PageAt(0));
    }
    return form;
  }
  test::FakeWebView* first_view_ = nullptr;
};

// The page asks for the user's location.
void AskForLocation(test::FakeWebView& view) {
  view.FirePermissionRequest({1, "http://a.test", "a.test", PermissionKind::kLocation});
}

// Where a widget lies in the window's area, in pixels.
Gdk::Rectangle InArea(Gtk::Widget& widget, Gtk::Widget& area) {
  int x = 0, y = 0;
  widget.translate_coordinates(area, 0, 0, x, y);
  return {x, y, widget.get_allocated_width(), widget.get_allocated_height()};
}

bool LaidOut(Gtk::Widget& bar) { return bar.get_mapped() && bar.get_allocated_height() > 1; }

// Both bars are laid out, `lower` starting right where `upper` ends.
bool RightUnder(Gtk::Widget& upper, Gtk::Widget& lower, Gtk::Widget& area) {
  const Gdk::Rectangle above = InArea(upper, area), at = InArea(lower, area);
  return LaidOut(upper) && LaidOut(lower) && at.get_y() == above.get_y() + above.get_height();
}

// A tab's own bar (the hang bar, the permission bar) lies under the
// window's bars (the settings notice, the start-up bars), never over them,
// with one tab or several; when a window's bar closes it moves up, and with
// none left it is where it is without them.
TEST_F(BarsOverThePage, ATabsBarStacksUnderTheWindowsBars) {
  struct Case {
    const char* name;
    bool notice;
    std::vector<StartBar> start;
    bool permission;  // else the hang bar
    bool tabs;
  };
  const std::vector<Case> cases = {
      {"notice, hang", true, {}, false, false},
      {"notice, permission", true, {}, true, false},
      {"root, hang", false, {{kRunningAsRoot, false}}, false, false},
      {"notice and two start bars, permission", true, {{kRunningAsRoot, false}, {"前回は正しく終了しませんでした。", true}}, true, false},
      {"notice, hang, tabs", true, {}, false, true},
      {"root and notice, permission, tabs", true, {{kRunningAsRoot, false}}, true, true},
      {"restore, hang, tabs", false, {{"前回は正しく終了しませんでした。", true}}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frmBrowser& form = StartOnFirstTab(c.tabs);
    test::FakeWebView* first = first_view_;
    Page& page = form.pages.Current();
    Gtk::Widget& area = form.Client();
    Gtk::Widget& tab_bar = c.permission ? static_cast<Gtk::Widget&>(page.barPermission)
                                        : static_cast<Gtk::Widget&>(page.barHang);
    if (c.permission)
      AskForLocation(*first);
    else
      first->SetResponsive(false);
    ASSERT_TRUE(RunUntil([&] { return LaidOut(tab_bar); }));
    // Without window bars: where it always was.
    const Gdk::Rectangle alone = InArea(tab_bar, area);
    EXPECT_EQ(alone.get_y(), InArea(page.picView, area).get_y());

    if (c.notice) form.barNotice.Show("設定ファイルを読めませんでした");
    module_->ShowStartBars(c.start);
    std::vector<Gtk::Widget*> window_bars;
    if (c.notice) window_bars.push_back(&form.barNotice);
    for (const auto& bar : module_->Bars().Bars()) window_bars.push_back(bar.get());
    // The window's bars one under the other, the tab's right under the last.
    auto stacked = [&] {
      int bottom = -1;
      for (Gtk::Widget* bar : window_bars) {
        if (!bar->get_visible()) continue;
        if (!LaidOut(*bar)) return false;
        const Gdk::Rectangle at = InArea(*bar, area);
        if (bottom >= 0 && at.get_y() != bottom) return false;
        bottom = at.get_y() + at.get_height();
      }
      const Gdk::Rectangle at = InArea(tab_bar, area);
      if (!LaidOut(tab_bar) || at.get_x() != alone.get_x() || at.get_width() != alone.get_width())
        return false;
      return bottom < 0 ? at == alone : at.get_y() == std::max(bottom, alone.get_y());
    };
    EXPECT_TRUE(RunUntil(stacked));
    for (Gtk::Widget* bar : window_bars) {
      bool crossed = false;
      InArea(*bar, area).intersect(InArea(tab_bar, area), crossed);
      EXPECT_FALSE(crossed);
    }
    // The closable ones close: the tab's bar follows the rest up.
    form.barNotice.Close();
    for (const auto& bar : module_->Bars().Bars()) bar->Close();
    EXPECT_TRUE(RunUntil(stacked));
    Stop();
  }
}

// How high the bar is when nothing squeezes it, at its width.
int NaturalHeight(Gtk::Widget& bar) {
  int minimum = 0, natural = 0;
  bar.get_preferred_height_for_width(std::max(1, bar.get_allocated_width()), minimum, natural);
  return natural;
}

// A tab's own bars never lie over each other: the permission bar first, the
// hang bar right under it, whichever came first; when one closes the other
// is where it is alone, under the window's bars and the row of tabs. Where
// the two do not fit one under the other (squeezed), the hang bar gets the
// room whole and the question waits until the page answers again.
TEST_F(BarsOverThePage, ATabsOwnBarsStackPermissionFirst) {
  enum class Closes { kNone, kPermission, kHang };
  struct Case {
    const char* name;
    bool permission, hang;
    bool hang_first;
    Closes closes;
    bool notice, tabs;
    bool squeezed = false;
  };
  const std::vector<Case> cases = {
      {"permission", true, false, false, Closes::kNone, false, false},
      {"hang", false, true, false, Closes::kNone, false, false},
      {"both", true, true, false, Closes::kNone, false, false},
      {"both, hang first", true, true, true, Closes::kNone, false, false},
      {"both, then answered", true, true, false, Closes::kPermission, false, false},
      {"both, then the page answers", true, true, false, Closes::kHang, false, false},
      {"permission, notice", true, false, false, Closes::kNone, true, false},
      {"both, notice, then answered", true, true, false, Closes::kPermission, true, false, true},
      {"hang, tabs", false, true, false, Closes::kNone, false, true},
      {"both, tabs, then the page answers", true, true, true, Closes::kHang, false, true, true},
      {"both, notice, tabs, then answered", true, true, false, Closes::kPermission, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frmBrowser& form = StartOnFirstTab(c.tabs);
    test::FakeWebView* first = first_view_;
    Page& page = form.pages.Current();
    Gtk::Widget& area = form.Client();
    if (c.notice) {
      form.barNotice.Show("設定ファイルを読めませんでした");
      ASSERT_TRUE(RunUntil([&] { return LaidOut(form.barNotice); }));
    }
    // Where a bar of the tab's lies alone: across the page, under the
    // window's bars.
    auto alone_at = [&](Gtk::Widget& bar, int top) {
      const Gdk::Rectangle at = InArea(bar, area), view = InArea(page.picView, area);
      return LaidOut(bar) && at.get_y() == top && at.get_x() == view.get_x() &&
             at.get_width() == view.get_width();
    };
    auto top = [&] {
      int y = InArea(page.picView, area).get_y();
      if (form.barNotice.get_visible()) {
        const Gdk::Rectangle notice = InArea(form.barNotice, area);
        y = std::max(y, notice.get_y() + notice.get_height());
      }
      return y;
    };
    auto ask = [&] {
      if (c.permission) AskForLocation(*first);
    };
    auto hang = [&] {
      if (c.hang) first->SetResponsive(false);
    };
    if (c.hang_first) {
      hang();
      ask();
    } else {
      ask();
      hang();
    }
    if (c.permission && c.hang && c.squeezed) {
      EXPECT_TRUE(RunUntil([&] {
        return alone_at(page.barHang, top()) && !page.barPermission.get_visible() &&
               page.barHang.get_allocated_height() >= NaturalHeight(page.barHang);
      }));
      EXPECT_EQ(page.barPermission.Waiting(), 1u);
    }
    if (c.permission && c.hang && !c.squeezed) {
      EXPECT_TRUE(RunUntil([&] {
        return alone_at(page.barPermission, top()) &&
               alone_at(page.barHang, top() + page.barPermission.get_allocated_height());
      }));
      bool crossed = false;
      InArea(page.barPermission, area).intersect(InArea(page.barHang, area), crossed);
      EXPECT_FALSE(crossed);
    }
    if (c.closes == Closes::kPermission) page.barPermission.Answer(true);
    if (c.closes == Closes::kHang) first->SetResponsive(true);
    const bool permission = c.permission && c.closes != Closes::kPermission;
    const bool hung = c.hang && c.closes != Closes::kHang;
    EXPECT_EQ(page.barPermission.get_visible(), permission);
    EXPECT_EQ(page.barHang.get_visible(), hung);
    if (permission != hung) {
      Gtk::Widget& left = permission ? static_cast<Gtk::Widget&>(page.barPermission)
                                     : static_cast<Gtk::Widget&>(page.barHang);
      EXPECT_TRUE(RunUntil([&] { return alone_at(left, top()); }));
    }
    Stop();
  }
}

// The page starts under the bars over it, the window's and the tab's alike,
// and so does the notice of a blocked pop-up: no bar covers either. With no
// bar the page lies where it always did; as bars close it moves back up.
TEST_F(BarsOverThePage, BarsPushThePageDown) {
  struct Case {
    const char* name;
    bool notice;
    std::vector<StartBar> start;
    bool permission;
    bool tabs;
  };
  const std::vector<Case> cases = {
      {"no bar", false, {}, false, false},
      {"no bar, tabs", false, {}, false, true},
      {"root", false, {{kRunningAsRoot, false}}, false, false},
      {"root, permission", false, {{kRunningAsRoot, false}}, true, false},
      {"notice and restore", true, {{"前回は正しく終了しませんでした。", true}}, false, false},
      {"permission, tabs", false, {}, true, true},
      {"notice and root, tabs", true, {{kRunningAsRoot, false}}, false, true},
      {"root, permission, tabs", false, {{kRunningAsRoot, false}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frmBrowser& form = StartOnFirstTab(c.tabs);
    test::FakeWebView* first = first_view_;
    Page& page = form.pages.Current();
    Gtk::Widget& area = form.Client();
    if (c.notice) form.barNotice.Show("設定ファイルを読めませんでした");
    module_->ShowStartBars(c.start);
    if (c.permission) AskForLocation(*first);
    first->FirePopupBlocked("http://a.test/pop");
    std::vector<Gtk::Widget*> bars;
    if (c.notice) bars.push_back(&form.barNotice);
    for (const auto& bar : module_->Bars().Bars()) bars.push_back(bar.get());
    if (c.permission) bars.push_back(&page.barPermission);
    // The pop-up's notice right under the lowest bar showing (at the page's
    // own top without one), the page under it down to its foot.
    auto pushed = [&] {
      const Gdk::Rectangle view = InArea(page.picView, area);
      int bottom = view.get_y();
      for (Gtk::Widget* bar : bars) {
        if (!bar->get_visible()) continue;
        if (!LaidOut(*bar)) return false;
        const Gdk::Rectangle at = InArea(*bar, area);
        bottom = std::max(bottom, at.get_y() + at.get_height());
      }
      const Gdk::Rectangle web = InArea(first->area, area), popup = InArea(page.barPopup, area);
      // Bars that take the whole page leave it GTK's least height, a pixel.
      const int foot = view.get_y() + view.get_height();
      return LaidOut(page.barPopup) && popup.get_y() == bottom &&
             web.get_y() == std::min(popup.get_y() + popup.get_height(), foot - 1) &&
             web.get_y() + web.get_height() == foot;
    };
    EXPECT_TRUE(RunUntil(pushed));
    // The notice's own window is no higher than the notice: below it, the
    // page takes its clicks.
    Glib::RefPtr<Gdk::Window> notice_window = page.barPopup.get_parent_window();
    ASSERT_TRUE(notice_window);
    EXPECT_EQ(notice_window->get_height(), page.barPopup.get_allocated_height());
    for (Gtk::Widget* bar : bars) {
      for (Gtk::Widget* below : {static_cast<Gtk::Widget*>(&page.barPopup), static_cast<Gtk::Widget*>(&first->area)}) {
        bool crossed = false;
        InArea(*bar, area).intersect(InArea(*below, area), crossed);
        EXPECT_FALSE(crossed);
      }
    }
    form.barNotice.Close();
    for (const auto& bar : module_->Bars().Bars()) bar->Close();
    if (c.permission) page.barPermission.Answer(false);
    EXPECT_TRUE(RunUntil(pushed));
    // The notice closed, the page is under the bars left (the root bar).
    page.barPopup.response(Gtk::RESPONSE_CLOSE);
    EXPECT_TRUE(RunUntil([&] {
      int bottom = InArea(page.picView, area).get_y();
      for (Gtk::Widget* bar : bars)
        if (bar->get_visible())
          bottom = std::max(bottom, InArea(*bar, area).get_y() + InArea(*bar, area).get_height());
      return !page.barPopup.get_visible() && InArea(first->area, area).get_y() == bottom;
    }));
    Stop();
  }
}

// In the window's first size, under the root bar, a question and the hang
// bar do not fit one under the other: the hang bar gets the room, whole,
// reaching down to the page, which stays where it was while it does not
// answer. The question comes back when the user waits or the page answers.
TEST_F(BarsOverThePage, AHungPageKeepsItsPlaceAndItsBarTheRoom) {
  for (bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "待つ" : "the page answers");
    frmBrowser& form = StartOnFirstTab(false);
    test::FakeWebView* first = first_view_;
    Page& page = form.pages.Current();
    Gtk::Widget& area = form.Client();
    module_->ShowStartBars({{kRunningAsRoot, false}});
    NoticeBar& root = *module_->Bars().Bars().at(0);
    AskForLocation(*first);
    auto under_root = [&](Gtk::Widget& bar) { return RightUnder(root, bar, area); };
    auto page_under = [&](Gtk::Widget& bar) {
      const Gdk::Rectangle at = InArea(bar, area);
      return InArea(first->area, area).get_y() == at.get_y() + at.get_height();
    };
    ASSERT_TRUE(RunUntil([&] { return under_root(page.barPermission) && page_under(page.barPermission); }));
    const Gdk::Rectangle asked = InArea(first->area, area);

    first->SetResponsive(false);
    ASSERT_TRUE(RunUntil([&] { return under_root(page.barHang) && !page.barPermission.get_visible(); }));
    EXPECT_EQ(page.barPermission.Waiting(), 1u);
    EXPECT_GE(page.barHang.get_allocated_height(), NaturalHeight(page.barHang));
    const Gdk::Rectangle hang = InArea(page.barHang, area);
    EXPECT_GE(hang.get_y() + hang.get_height(), asked.get_y());
    EXPECT_EQ(InArea(first->area, area), asked);

    if (wait)
      page.barHang.barHang_Wait();
    else
      first->SetResponsive(true);
    EXPECT_TRUE(RunUntil([&] {
      return !page.barHang.get_visible() && under_root(page.barPermission) && page_under(page.barPermission);
    }));
    EXPECT_EQ(InArea(first->area, area), asked);
    Stop();
  }
}

// Both bars fit one under the other until the window is made smaller while
// the page does not answer: then the hang bar gets the room, whole, and the
// question waits; made large again, the question is back above it.
TEST_F(BarsOverThePage, AWindowMadeSmallerLeavesTheHangBarTheRoom) {
  frmBrowser& form = StartOnFirstTab(false);
  test::FakeWebView* first = first_view_;
  Page& page = form.pages.Current();
  Gtk::Widget& area = form.Client();
  const int width = form.get_width(), height = form.get_height();
  AskForLocation(*first);
  first->SetResponsive(false);
  auto stacked = [&] { return RightUnder(page.barPermission, page.barHang, area); };
  ASSERT_TRUE(RunUntil(stacked));
  const int top = InArea(page.barPermission, area).get_y();

  // Room for the toolbar, the address box and a little of the page.
  form.resize(width, height - InArea(page.barPermission, area).get_height());
  EXPECT_TRUE(RunUntil([&] {
    return !page.barPermission.get_visible() && LaidOut(page.barHang) &&
           InArea(page.barHang, area).get_y() == top &&
           page.barHang.get_allocated_height() >= NaturalHeight(page.barHang);
  }));
  EXPECT_EQ(page.barPermission.Waiting(), 1u);

  form.resize(width, height);
  EXPECT_TRUE(RunUntil([&] { return stacked() && InArea(page.barPermission, area).get_y() == top; }));
  Stop();
}

// In full screen the bars sit at the top of what is shown: the window's at
// the screen's top edge, or under the row of tabs, the tab's under them and
// the page under all; back in the window they are where they were.
TEST_F(BarsOverThePage, BarsFollowThePageIntoFullScreen) {
  for (bool tabs : {false, true}) {
    SCOPED_TRACE(tabs ? "tabs" : "one tab");
    frmBrowser& form = StartOnFirstTab(tabs);
    test::FakeWebView* first = first_view_;
    Page& page = form.pages.Current();
    Gtk::Widget& area = form.Client();
    module_->ShowStartBars({{kRunningAsRoot, false}});
    NoticeBar& root = *module_->Bars().Bars().at(0);
    AskForLocation(*first);
    auto stacked_from = [&](int top) {
      const Gdk::Rectangle r = InArea(root, area), q = InArea(page.barPermission, area),
                           web = InArea(first->area, area), view = InArea(page.picView, area);
      return LaidOut(root) && LaidOut(page.barPermission) && r.get_y() == top &&
             r.get_width() == area.get_allocated_width() && q.get_y() == r.get_y() + r.get_height() &&
             q.get_x() == view.get_x() && q.get_width() == view.get_width() &&
             web.get_y() == q.get_y() + q.get_height();
    };
    const Gtk::Allocation address = form.picAddress.get_allocation();
    auto windowed_top = [&] {
      return tabs ? InArea(page.picView, area).get_y() : address.get_y() + address.get_height();
    };
    ASSERT_TRUE(RunUntil([&] { return stacked_from(windowed_top()); }));
    const Gdk::Rectangle windowed = InArea(root, area);

    form.fullscreen();
    EXPECT_TRUE(RunUntil([&] {
      const Gdk::Rectangle strip = InArea(form.pages.Tabs(), area);
      return form.FullScreen() && strip.get_y() == 0 && strip.get_width() == area.get_allocated_width() &&
             stacked_from(tabs ? InArea(page.picView, area).get_y() : 0);
    }));
    if (tabs) {
      EXPECT_GT(InArea(page.picView, area).get_y(), 0);
    }

    form.unfullscreen();
    EXPECT_TRUE(RunUntil([&] {
      return !form.FullScreen() && InArea(root, area) == windowed && stacked_from(windowed_top());
    }));
    Stop();
  }
}

// Every window opened later shows the bars that concern the whole run (as
// root), ordinary or private, and none of those said once.
TEST_F(BarsOverThePage, LaterWindowsShowTheBarsForEveryWindow) {
  frmBrowser& form = Start();
  test::FakeWebView* latest = nullptr;
  module_->SetPrivateViews(test::MakeFakeViews(latest));
  module_->ShowStartBars({{.text = kRunningAsRoot, .closable = false, .every_window = true},
                          {"前回は正しく終了しませんでした。", true}});
  ASSERT_EQ(module_->Bars().Bars().size(), 2u);
  for (frmBrowser* opened : {&module_->OpenWindow(form), module_->OpenPrivateWindow(form)}) {
    ASSERT_NE(opened, nullptr);
    SCOPED_TRACE(opened->kind.IsPrivate() ? "private" : "ordinary");
    const StartBars* bars = module_->BarsOf(*opened);
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->Bars().size(), 1u);
    NoticeBar& root = *bars->Bars().front();
    EXPECT_EQ(root.Text(), kRunningAsRoot);
    EXPECT_FALSE(root.CloseButton()->get_visible());
    const Gtk::Allocation strip = opened->picAddress.get_allocation();
    EXPECT_TRUE(RunUntil([&] {
      return LaidOut(root) && root.get_allocation().get_y() == strip.get_y() + strip.get_height();
    }));
    opened->close();
    EXPECT_TRUE(RunUntil([&] { return module_->BarsOf(*opened) == nullptr; }));
  }
}

}  // namespace
}  // namespace vellor
