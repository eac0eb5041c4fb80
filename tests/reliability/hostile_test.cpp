// Hostile text through the real main window (with a web view that loads
// nothing): typed addresses, favorites and page titles that are huge, full of
// control characters, markup, mnemonics or bidirectional controls must not
// crash the window or stop its main loop, and must show literally.
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>

#include <cstring>
#include <filesystem>
#include <iostream>

#include "FakeWebView.h"
#include "Program.h"
#include "TestDisplay.h"
#include "browse/rules/WindowTitle.h"
#include "favorites/Dialog.h"
#include "favorites/rules/Favorites.h"
#include "settings/FileSettingsStore.h"
#include "settings/SettingsFile.h"
#include "shell/Module1.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::Drain;
using test::RunUntil;

struct Hostile {
  const char* what;
  std::string text;
};

// Text that can reach the window from the keyboard, the store or a page: all
// valid UTF-8, as GTK holds nothing else.
const std::vector<Hostile>& HostileTexts() {
  static const std::vector<Hostile> texts = {
      {"empty", ""},
      {"1 MiB", std::string(1 << 20, 'a')},
      {"control characters", "a\x01\x02\x07\x08\x1b[31mred\x7f b\r\nc\td\x1f"},
      {"javascript:", "javascript:alert(document.cookie)"},
      {"data:", "data:text/html,<script>alert(1)</script>"},
      {"file:", "file:///etc/passwd"},
      {"unknown scheme", "vellorx-unknown://host/path?q#f"},
      {"very long URL", "http://127.0.0.1/" + std::string(200000, 'x') + "?q=" + std::string(60000, '%')},
      {"underscores", "__my_file_1.html_"},
      {"ampersands", "a & b && &amp; &#x41; &"},
      {"markup", "<b>bold</b> <span foreground=\"red\">x</span> <i"},
      {"bidirectional controls", "abc\u202Egnp.exe\u202C \u2067rtl\u2069 \u200F\u061C"},
      {"mixed", "_&<\n\u202E日本語_&lt;"},
  };
  return texts;
}

// How many hostile inputs went through the window, for the stress suite's figures.
int inputs_tried = 0;

class Figures : public testing::Environment {
 public:
  void TearDown() override {
    std::cout << "hostile inputs through the window: " << inputs_tried
              << " tried, failures: " << testing::UnitTest::GetInstance()->failed_test_count() << std::endl;
  }
};
testing::Environment* const figures = testing::AddGlobalTestEnvironment(new Figures);

std::string Fit(const std::string& text, std::size_t limit) { return text.size() > limit ? text.substr(0, limit) : text; }

class HostileTest : public test::ProgramTest<> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    form_ = &Start();
    form_->Beep = [] {};
    form_->timTimer.SetEnabled(false);
  }
  void TearDown() override {
    if (form_->favorites.Editor()) form_->favorites.Editor()->CancelButton_Click();
    Drain();
    ProgramTest::TearDown();
  }

  // The main loop still runs: with a redraw of the window due, an idle
  // callback still comes through.
  bool Answers() {
    bool idle = false;
    Glib::signal_idle().connect_once([&] { idle = true; });
    form_->queue_draw();
    return RunUntil([&] { return idle; }, 5s);
  }

  // The menu shows each saved name literally and opens exactly its URL; drawn
  // on screen it still leaves the main loop running.
  void ExpectMenuShows(const std::vector<std::pair<std::string, std::string>>& saved) {
    for (int slot = 0; slot < kFavoriteSlots; ++slot) {
      const std::string key = SlotKey(slot, saved[slot].first);
      SCOPED_TRACE(key.substr(0, 40));
      ++inputs_tried;
      Gtk::MenuItem& item = form_->favorites.mfm[slot];
      EXPECT_EQ(item.get_label(), key);
      EXPECT_FALSE(item.get_use_underline());
      auto* label = dynamic_cast<Gtk::Label*>(item.get_child());
      ASSERT_TRUE(label);
      EXPECT_FALSE(label->get_use_markup());
      EXPECT_EQ(label->get_text(), key);  // what is shown: no markup parsed, no "_" taken
      view_->calls.clear();
      item.activate();
      EXPECT_EQ(view_->calls, std::vector<std::string>{"Navigate:" + saved[slot].second});
    }
    Gtk::Menu* menu = form_->favorites.mf.get_submenu();
    ASSERT_TRUE(menu);
    GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
    click->button.window = GDK_WINDOW(g_object_ref(form_->get_window()->gobj()));
    click->button.button = 1;
    click->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(click, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    menu->popup_at_widget(&form_->favorites.mf, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, click);
    gdk_event_free(click);
    EXPECT_TRUE(RunUntil([&] { return menu->get_mapped(); }, 5s));
    EXPECT_TRUE(Answers());
    menu->popdown();
  }

  frmBrowser* form_ = nullptr;
};

TEST_F(HostileTest, TypedAddressesGoToTheViewUnchangedAndComeBackIntoTheBox) {
  auto entry = form_->cboAddress.get_entry();
  for (const auto& c : HostileTexts()) {
    SCOPED_TRACE(c.what);
    ++inputs_tried;
    entry->set_text(c.text);
    // What the box holds is what it passes on; GTK may cut an overlong text.
    const std::string held = entry->get_text();
    EXPECT_EQ(held, Fit(c.text, held.size()));
    view_->calls.clear();
    test::SendKey(*entry, GDK_KEY_Return);
    ASSERT_EQ(view_->calls, std::vector<std::string>{"Navigate:" + held});

    // The engine reports the address back, as after a load.
    view_->url = c.text;
    view_->title = c.what;
    view_->FirePageSettled();
    EXPECT_EQ(entry->get_text(), Fit(c.text, held.size()));
    EXPECT_EQ(form_->get_title(), std::string(c.what) + kTitleSuffix);
    EXPECT_TRUE(Answers());
  }
  // Nothing of that was ever opened from the list by filling it.
  EXPECT_EQ(view_->calls.size(), 1u);
}

TEST_F(HostileTest, FavoritesShowLiterallyAndOpenExactlyWhatWasSaved) {
  const auto& texts = HostileTexts();
  // Ten slots a save: names from the table, URLs from it in the other order.
  for (std::size_t first = 0; first < texts.size(); first += kFavoriteSlots) {
    form_->mfn_Click();
    Dialog* editor = form_->favorites.Editor();
    ASSERT_TRUE(editor);
    std::vector<std::pair<std::string, std::string>> saved;
    for (int slot = 0; slot < kFavoriteSlots; ++slot) {
      const Hostile& name = texts[(first + slot) % texts.size()];
      const Hostile& url = texts[texts.size() - 1 - (first + slot) % texts.size()];
      editor->faname[slot].set_text(name.text);
      editor->faurl[slot].set_text(url.text);
      saved.emplace_back(editor->faname[slot].get_text(), editor->faurl[slot].get_text());
    }
    editor->Command1_Click();
    ASSERT_TRUE(test::WaitForSaves());
    ASSERT_EQ(form_->favorites.Editor(), nullptr) << "the save was refused";
    form_->Form_Activate();  // what coming back to the window does
    ExpectMenuShows(saved);


    // The editor reads back what it wrote, byte for byte.
    form_->mfn_Click();
    editor = form_->favorites.Editor();
    ASSERT_TRUE(editor);
    for (int slot = 0; slot < kFavoriteSlots; ++slot) {
      EXPECT_EQ(editor->faname[slot].get_text(), saved[slot].first);
      EXPECT_EQ(editor->faurl[slot].get_text(), saved[slot].second);
    }
    editor->CancelButton_Click();
    EXPECT_TRUE(Answers());
  }

  // Another copy of the program or a hand-edited file is not held to what an
  // entry takes: a 1 MiB name and URL round-trip through the store whole.
  std::vector<std::pair<std::string, std::string>> whole;
  std::vector<SettingsChange> changes{SettingsChange::DeleteSection(kFavoritesSection)};
  for (int slot = 0; slot < kFavoriteSlots; ++slot) {
    whole.emplace_back(texts[slot].text, texts[texts.size() - 1 - slot].text);
    changes.push_back(SettingsChange::Write(kFavoritesSection, SlotKey(slot, whole[slot].first), whole[slot].second));
  }
  whole[0].second = "http://127.0.0.1/" + std::string(1 << 20, 'u');
  changes[1].value = whole[0].second;
  store_->Apply(kFavoritesWriteApplication, changes);
  form_->Form_Activate();
  ExpectMenuShows(whole);

  // Text that is not UTF-8 cannot come from the editor; from anywhere else the
  // store refuses it and what is saved stays.
  const auto before = store_->ReadSection(kFavoritesReadApplication, kFavoritesSection);
  for (const std::string bad : {"\xff\xfe", "\xc0\x80", "\xed\xa0\x80", "a\xe6\x97"}) {
    inputs_tried += 2;
    EXPECT_THROW(store_->Apply(kFavoritesWriteApplication,
                               {SettingsChange::DeleteSection(kFavoritesSection),
                                SettingsChange::Write(kFavoritesSection, SlotKey(0, bad), "http://x/")}),
                 SettingsError);
    EXPECT_THROW(store_->Apply(kFavoritesWriteApplication,
                               {SettingsChange::Write(kFavoritesSection, "0.", bad)}),
                 SettingsError);
  }
  EXPECT_EQ(store_->ReadSection(kFavoritesReadApplication, kFavoritesSection), before);
}

TEST_F(HostileTest, HostilePageTitlesReachTheWindowTitleWithoutHarm) {
  std::vector<Hostile> titles = {
      {"100 KiB", "MARK" + std::string(100 << 10, 'T')},
      {"newlines", "MARK\nsecond line\r\nthird\n"},
      {"bidirectional controls", "MARK \u202Egnp.exe\u202C \u2067x\u2069 \u202B"},
      {"right-to-left override left open", "\u202EMARK"},
      {"control characters", "MARK\x01\x1b[2J\x7f"},
      {"markup and mnemonics", "<b>MARK</b> &amp; _x"},
  };
  for (const auto& c : titles) {
    SCOPED_TRACE(c.what);
    ++inputs_tried;
    view_->title = c.text;
    view_->busy = false;
    view_->FirePageSettled();
    std::string title = form_->get_title();
    // The page's own text is there, the program's name ends it, and what the
    // window system gets is valid UTF-8.
    EXPECT_NE(title.find("MARK"), std::string::npos);
    EXPECT_TRUE(title.size() >= std::strlen(kTitleSuffix) &&
                title.compare(title.size() - std::strlen(kTitleSuffix), std::string::npos, kTitleSuffix) == 0);
    EXPECT_TRUE(IsValidUtf8(title));

    // The title timer takes the same path.
    form_->caption.Set("");
    form_->timTimer_Timer();
    EXPECT_EQ(form_->get_title(), title);
    EXPECT_TRUE(Answers());
  }
}

}  // namespace
}  // namespace vellor
