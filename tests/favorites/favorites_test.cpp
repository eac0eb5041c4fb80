#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "FakeWebView.h"
#include "LockHolder.h"
#include "LoopWatch.h"
#include "Program.h"
#include "UserInput.h"
#include "TestDisplay.h"
#include <gtkmm/headerbar.h>

#include "favorites/Dialog.h"
#include "favorites/rules/Favorites.h"
#include "settings/FileSettingsStore.h"
#include "ui/Composition.h"
#include "shell/Module1.h"
#include "shell/frmBrowser.h"
#include "shell/rules/Twips.h"

// gtkmm before Xlib: Xlib's macros break its headers.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::Drain;
using test::RunUntil;
using test::SendKey;

// A store whose writes can be made to fail, as a full disk would.
class FailingStore : public FileSettingsStore {
 public:
  using FileSettingsStore::FileSettingsStore;
  bool fail = false;
  void Apply(const std::string& app, const std::vector<SettingsChange>& changes) override {
    if (fail) throw SettingsError("No space left on device");
    FileSettingsStore::Apply(app, changes);
  }
};

class FavoritesTest : public test::ProgramTest<FailingStore> {
 protected:
  void TearDown() override {
    if (auto* form = Form()) {
      if (auto* editor = form->favorites.Editor()) editor->CancelButton_Click();
    }
    Drain();
    ProgramTest::TearDown();
  }

  frmBrowser& Start() {
    frmBrowser& form = ProgramTest::Start();
    form.Beep = [this] { ++beeps_; };
    return form;
  }

  Dialog& OpenEditor(frmBrowser& form) {
    form.mfn_Click();
    Dialog* editor = form.favorites.Editor();
    EXPECT_TRUE(editor);
    EXPECT_TRUE(RunUntil([&] { return editor->is_active(); }));
    Drain();  // the window manager's focus changes for it are over
    return *editor;
  }

  // OK, and the wait until its save has ended (it runs off the main loop).
  void Save(Dialog& editor) {
    editor.Command1_Click();
    ASSERT_TRUE(test::WaitForSaves());
  }

  // Closes the editor in one of its ways and waits until the main window has
  // taken over again.
  void WaitForMainActive(frmBrowser& form) {
    ASSERT_TRUE(RunUntil([&] { return form.favorites.Editor() == nullptr && form.is_active(); }));
    Drain();
  }

  std::vector<std::string> Captions(frmBrowser& form) {
    std::vector<std::string> out;
    for (auto& item : form.favorites.mfm) out.push_back(item.get_label());
    return out;
  }

  void WriteSection(const FavoritesTable& rows) {
    std::vector<SettingsChange> changes{SettingsChange::DeleteSection("vellorplus")};
    for (const auto& r : rows) changes.push_back(SettingsChange::Write("vellorplus", r.key, r.value));
    store_->FileSettingsStore::Apply("quillfern", changes);
  }

  int beeps_ = 0;
};

// The values of a window's list property of 32-bit items (atoms, numbers),
// as the window manager wrote it.
std::vector<unsigned long> PropertyValues(Gtk::Window& window, const char* property, Atom kind) {
  GdkWindow* gdk = window.get_window()->gobj();
  Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(gdk));
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, gdk_x11_window_get_xid(gdk), XInternAtom(display, property, False),
                         0, 1024, False, kind, &type, &format, &count, &after,
                         &data) != Success || !data)
    return values;
  // Xlib hands 32-bit items over as longs.
  auto* items = reinterpret_cast<unsigned long*>(data);
  values.assign(items, items + count);
  XFree(data);
  return values;
}

// The names of the atoms in a window's ATOM-list property.
std::set<std::string> AtomNames(Gtk::Window& window, const char* property) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window.get_window()->gobj()));
  std::set<std::string> names;
  for (unsigned long atom : PropertyValues(window, property, XA_ATOM)) {
    char* name = XGetAtomName(display, atom);
    names.insert(name);
    XFree(name);
  }
  return names;
}

const std::vector<std::string> kDesignCaptions{"0.", "1.", "2.", "3.", "4.",
                                               "5.", "6.", "7.", "8.", "9."};

TEST_F(FavoritesTest, FirstOpeningOnAnEmptyStoreAndOkAtOnce) {
  frmBrowser& form = Start();
  EXPECT_EQ(Captions(form), kDesignCaptions);
  EXPECT_EQ(form.favorites.mmmm.Tag, "0");
  Dialog& editor = OpenEditor(form);
  EXPECT_EQ(form.favorites.mmmm.Tag, "1");
  EXPECT_EQ(editor.get_title(), "お気に入り登録");
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(editor.faname[i].get_text(), "");
    EXPECT_EQ(editor.faurl[i].get_text(), "http://");
    EXPECT_EQ(editor.SlotLabels[i].get_text(), std::to_string(i) + ".");
  }
  EXPECT_TRUE(editor.faname[0].has_focus());
  EXPECT_FALSE(editor.get_resizable());
  EXPECT_TRUE(editor.get_skip_taskbar_hint());
  EXPECT_EQ(editor.get_transient_for(), nullptr);

  Save(editor);
  EXPECT_EQ(form.favorites.mmmm.Tag, "0");
  auto rows = store_->ReadSection("Quillfern", "vellorplus");
  ASSERT_TRUE(rows);
  FavoritesTable expected;
  for (int i = 0; i < 10; ++i) expected.push_back({std::to_string(i) + ".", "http://"});
  EXPECT_EQ(*rows, expected);
  WaitForMainActive(form);
}

// The style classes of the window buttons (close, minimize, maximize) a
// title bar drawn by the program holds.
std::vector<std::string> TitleButtons(Gtk::Widget& bar) {
  std::vector<std::string> found;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    if (GTK_IS_BUTTON(widget) && gtk_widget_get_visible(widget) &&
        gtk_style_context_has_class(style, "titlebutton"))
      for (const char* kind : {"close", "minimize", "maximize"})
        if (gtk_style_context_has_class(style, kind)) found.push_back(kind);
    if (GTK_IS_CONTAINER(widget))
      gtk_container_forall(
          GTK_CONTAINER(widget),
          [](GtkWidget* child, gpointer walker) {
            (*static_cast<std::function<void(GtkWidget*)>*>(walker))(child);
          },
          &walk);
  };
  walk(bar.gobj());
  return found;
}

// A dialog's frame: moved and closed, never minimized, maximized or resized.
// Where the window manager still offers minimize (openbox does for any
// dialog, whatever its hints say), it draws no frame at all, and the
// editor's own title bar holds a close box only.
TEST_F(FavoritesTest, TheEditorsFrameHasNeitherMinimizeNorMaximize) {
  frmBrowser& form = Start();
  Dialog& editor = OpenEditor(form);
  EXPECT_EQ(AtomNames(editor, "_NET_WM_WINDOW_TYPE"),
            std::set<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
  std::set<std::string> allowed;
  ASSERT_TRUE(RunUntil([&] { return !(allowed = AtomNames(editor, "_NET_WM_ALLOWED_ACTIONS")).empty(); }));
  struct Case {
    const char* action;
    bool allowed;
  } cases[] = {
      {"_NET_WM_ACTION_MOVE", true},
      {"_NET_WM_ACTION_CLOSE", true},
      {"_NET_WM_ACTION_MAXIMIZE_HORZ", false},
      {"_NET_WM_ACTION_MAXIMIZE_VERT", false},
      {"_NET_WM_ACTION_RESIZE", false},
  };
  for (const Case& c : cases) EXPECT_EQ(allowed.count(c.action) > 0, c.allowed) << c.action;
  if (!allowed.count("_NET_WM_ACTION_MINIMIZE")) return;

  auto* bar = dynamic_cast<Gtk::HeaderBar*>(editor.get_titlebar());
  ASSERT_TRUE(bar) << "the manager offers minimize, and the editor draws no title bar of its own";
  EXPECT_EQ(bar->get_title(), "お気に入り登録");
  EXPECT_EQ(TitleButtons(*bar), std::vector<std::string>{"close"});
  auto extents = [&] { return PropertyValues(editor, "_NET_FRAME_EXTENTS", XA_CARDINAL); };
  ASSERT_TRUE(RunUntil([&] { return extents().size() == 4; }));
  EXPECT_EQ(extents(), (std::vector<unsigned long>{0, 0, 0, 0}));
}

// Its client area is 8175 x 4575 twips with its corner at (2760, 3750) on the
// screen, whatever frame it gets: the controls stand where those put them.
TEST_F(FavoritesTest, TheEditorsClientAreaStandsWhereItWasDesigned) {
  frmBrowser& form = Start();
  Dialog& editor = OpenEditor(form);
  auto screen_origin = [](Gtk::Widget& w) {
    int x = 0, y = 0, wx = 0, wy = 0;
    w.get_toplevel()->get_window()->get_origin(wx, wy);
    w.translate_coordinates(*w.get_toplevel(), 0, 0, x, y);
    return std::pair<int, int>{wx + x, wy + y};
  };
  struct Case {
    const char* name;
    Gtk::Widget& widget;
    int left, top, width, height;  // twips in the client area
  } cases[] = {
      {"Label1", editor.Label1, 480, 120, 1095, 255},
      {"faurl[9]", editor.faurl[9], 3360, 360 + 360 * 9, 4695, 270},
      {"CancelButton", editor.CancelButton, 6360, 4080, 1695, 375},
  };
  ASSERT_TRUE(RunUntil([&] { return screen_origin(editor.Label1).first == (2760 + 480) / 15; }))
      << screen_origin(editor.Label1).first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(screen_origin(c.widget), (std::pair<int, int>{(2760 + c.left) / 15, (3750 + c.top) / 15}));
    EXPECT_EQ(c.widget.get_allocated_width(), c.width / 15);
    EXPECT_EQ(c.widget.get_allocated_height(), c.height / 15);
  }
}

TEST_F(FavoritesTest, SavedSlotsShowInTheMenuOnActivationAndInTheEditorAgain) {
  frmBrowser& form = Start();
  const std::vector<std::pair<std::string, std::string>> slots{
      {"", ""},
      {"a.b.c", "http://127.0.0.1/dots"},
      {"2.nested", "http://x/"},
      {"  blanks  ", "  http://y/  "},
      {"日本語", "http://127.0.0.1/日本"},
      {"under_score & <b>", "http://z/"},
  };
  Dialog& editor = OpenEditor(form);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    editor.faname[i].set_text(slots[i].first);
    editor.faurl[i].set_text(slots[i].second);
  }
  // Enter in a box is OK.
  editor.faurl[3].grab_focus();
  editor.faurl[3].activate();
  WaitForMainActive(form);

  auto captions = Captions(form);
  for (std::size_t i = 0; i < slots.size(); ++i)
    EXPECT_EQ(captions[i], std::to_string(i) + "." + slots[i].first);
  EXPECT_EQ(captions[9], "9.");
  EXPECT_FALSE(form.favorites.mfm[5].get_use_underline());  // "_" is shown, not a mnemonic

  form.favorites.mfm[4].activate();
  EXPECT_EQ(view_->calls.back(), "Navigate:http://127.0.0.1/日本");

  Dialog& again = OpenEditor(form);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(again.faname[i].get_text(), slots[i].first);
    EXPECT_EQ(again.faurl[i].get_text(), slots[i].second);
  }
  EXPECT_EQ(again.faurl[9].get_text(), "http://");
}

TEST_F(FavoritesTest, TabRunsDownTheNamesThenTheUrls) {
  frmBrowser& form = Start();
  Dialog& editor = OpenEditor(form);
  std::vector<Gtk::Widget*> expected{&editor.faurl[0]};
  for (int i = 1; i < 10; ++i) expected.push_back(&editor.faname[i]);
  for (int i = 1; i < 10; ++i) expected.push_back(&editor.faurl[i]);
  expected.push_back(&editor.CancelButton);
  expected.push_back(&editor.Command1);
  expected.push_back(&editor.faname[0]);
  ASSERT_EQ(editor.get_focus(), &editor.faname[0]);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SendKey(*editor.get_focus(), GDK_KEY_Tab);
    auto name = [&](Gtk::Widget* w) -> std::string {
      if (!w) return "none";
      for (int k = 0; k < 10; ++k) {
        if (w == &editor.faname[k]) return "faname" + std::to_string(k);
        if (w == &editor.faurl[k]) return "faurl" + std::to_string(k);
      }
      if (w == &editor.CancelButton) return "Cancel";
      if (w == &editor.Command1) return "OK";
      return "other";
    };
    EXPECT_EQ(name(editor.get_focus()), name(expected[i])) << "after Tab " << i + 1;
  }
}

TEST_F(FavoritesTest, CancelEscapeAndCloseBoxWriteNothing) {
  frmBrowser& form = Start();
  WriteSection({{"0.keep", "http://keep/"}});
  const std::vector<std::function<void(Dialog&)>> ways{
      [](Dialog& d) { d.CancelButton.clicked(); },
      [](Dialog& d) { SendKey(*d.get_focus(), GDK_KEY_Escape); },
      [](Dialog& d) { d.close(); },
  };
  for (const auto& close : ways) {
    Dialog& editor = OpenEditor(form);
    editor.faname[0].set_text("changed");
    editor.faname[1].set_text("new");
    close(editor);
    WaitForMainActive(form);
    EXPECT_EQ(form.favorites.mmmm.Tag, "0");
    EXPECT_EQ(*store_->ReadSection("quillfern", "vellorplus"),
              (FavoritesTable{{"0.keep", "http://keep/"}}));
    EXPECT_EQ(Captions(form)[0], "0.keep");
  }
}

TEST_F(FavoritesTest, EnterAndEscOfACompositionNeitherSaveNorClose) {
  frmBrowser& form = Start();
  WriteSection({{"0.keep", "http://keep/"}});
  Dialog& editor = OpenEditor(form);
  editor.faname[0].set_text("unsaved");
  // Every one of the twenty boxes: Esc cancels a composition, Enter confirms
  // one; the editor stays open with all that was typed.
  for (int i = 0; i < kFavoriteSlots; ++i) {
    for (Gtk::Entry* box : {static_cast<Gtk::Entry*>(&editor.faname[i]),
                            static_cast<Gtk::Entry*>(&editor.faurl[i])}) {
      SCOPED_TRACE(i);
      box->grab_focus();
      box->set_position(-1);
      const std::string before = box->get_text();
      test::PressKeys({"ctrl+shift+u", "3", "0", "4", "2"});
      ASSERT_TRUE(RunUntil([&] { return IsComposing(box); }));
      // A closed editor goes at once: look at nothing of it then.
      const auto open = [&] { return form.favorites.Editor() == &editor; };
      test::PressKeys({"Escape"});
      ASSERT_TRUE(RunUntil([&] { return !open() || !IsComposing(box); }));
      ASSERT_TRUE(open()) << "Esc of the composition closed the editor";
      test::PressKeys({"ctrl+shift+u", "3", "0", "4", "2", "Return"});
      ASSERT_TRUE(RunUntil([&] { return !open() || box->get_text() == before + "あ"; }));
      ASSERT_TRUE(open()) << "Enter of the composition closed the editor";
    }
  }
  EXPECT_EQ(*store_->ReadSection("quillfern", "vellorplus"),
            (FavoritesTable{{"0.keep", "http://keep/"}}));
  // Enter with no composition saves, あ included.
  test::PressKeys({"Return"});
  WaitForMainActive(form);
  auto saved = store_->ReadSection("quillfern", "vellorplus");
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)[0].key, "0.unsavedあ");
  EXPECT_EQ((*saved)[9].value, "http://あ");
  // Esc with no composition closes without saving.
  Dialog& again = OpenEditor(form);
  again.faname[1].set_text("dropped");
  again.faname[1].grab_focus();
  test::PressKeys({"Escape"});
  WaitForMainActive(form);
  EXPECT_EQ((*store_->ReadSection("quillfern", "vellorplus"))[1].key, "1.あ");
}

TEST_F(FavoritesTest, ActivationWhileTheEditorIsOpenBeepsAndChangesNothing) {
  frmBrowser& form = Start();
  Dialog& editor = OpenEditor(form);
  WriteSection({{"0.from outside", "http://outside/"}});
  // One beep per activation of the main window. A loaded window manager
  // sometimes hands the main window the focus once more on its own, so the
  // activations are counted rather than assumed.
  int activations = 0;
  auto counter = form.property_is_active().signal_changed().connect([&] {
    if (form.is_active()) ++activations;
  });
  for (int n = 1; n <= 2; ++n) {
    form.present();
    ASSERT_TRUE(RunUntil([&] { return beeps_ >= n; }));
    // The editor takes the focus back.
    ASSERT_TRUE(RunUntil([&] { return editor.is_active(); }));
    EXPECT_EQ(Captions(form), kDesignCaptions);
  }
  Drain();
  counter.disconnect();
  EXPECT_GE(beeps_, 2);
  EXPECT_EQ(beeps_, activations);
  const int beeps_before = beeps_;

  // Reopening the open editor keeps what was typed.
  editor.faname[2].set_text("unsaved");
  form.mfn_Click();
  EXPECT_EQ(form.favorites.Editor(), &editor);
  EXPECT_EQ(editor.faname[2].get_text(), "unsaved");
  EXPECT_EQ(form.favorites.mmmm.Tag, "1");

  editor.CancelButton_Click();
  WaitForMainActive(form);
  EXPECT_EQ(Captions(form)[0], "0.from outside");  // Cancel still refills
  EXPECT_EQ(beeps_, beeps_before);
}

TEST_F(FavoritesTest, ComingBackFromAnotherProgramDoesNotRefill) {
  frmBrowser& form = Start();
  Gtk::Window other;  // stands in for another program's window
  other.set_default_size(100, 100);
  other.show();
  other.present();
  ASSERT_TRUE(RunUntil([&] { return other.is_active(); }));
  WriteSection({{"0.later", "http://later/"}});
  form.present();
  ASSERT_TRUE(RunUntil([&] { return form.is_active(); }));
  Drain();
  EXPECT_EQ(Captions(form), kDesignCaptions);
  EXPECT_EQ(beeps_, 0);
}

TEST_F(FavoritesTest, MenuUsesTheTableOfTheLastFill) {
  frmBrowser& form = Start();
  form.favorites.mfm[0].activate();  // nothing saved: nothing to open
  EXPECT_TRUE(view_->calls.empty() || view_->calls.back() == "GoHome");

  FavoritesTable twelve;
  for (int i = 0; i < 12; ++i)
    twelve.push_back({std::to_string(i % 10) + ".n" + std::to_string(i), "http://h/" + std::to_string(i)});
  WriteSection(twelve);
  form.FavoritesFill();
  EXPECT_EQ(Captions(form)[9], "9.n9");
  // Changed from outside after the fill: the menu still opens what it shows.
  WriteSection({{"0.other", "http://other/"}});
  form.mfm_Click(9);
  EXPECT_EQ(view_->calls.back(), "Navigate:http://h/9");
  form.timTimer.SetEnabled(false);
  form.mfm_Click(0);
  EXPECT_FALSE(form.timTimer.Enabled());  // the menu leaves the timer alone

  // A short section leaves the captions of its missing rows alone.
  form.FavoritesFill();
  EXPECT_EQ(Captions(form)[0], "0.other");
  EXPECT_EQ(Captions(form)[1], "1.n1");
  form.mfm_Click(1);
  EXPECT_EQ(view_->calls.back(), "Navigate:http://h/0");  // row 1 does not exist: nothing

  // The editor shows the first ten of more rows; its save leaves ten.
  WriteSection(twelve);
  Dialog& editor = OpenEditor(form);
  EXPECT_EQ(editor.faname[9].get_text(), "n9");
  Save(editor);
  EXPECT_EQ(store_->ReadSection("quillfern", "vellorplus")->size(), 10u);
}

TEST_F(FavoritesTest, FailedSaveKeepsTheEditorAndSaysWhy) {
  frmBrowser& form = Start();
  WriteSection({{"0.old", "http://old/"}});
  Dialog& editor = OpenEditor(form);
  editor.faname[0].set_text("typed");
  store_->fail = true;
  Save(editor);
  ASSERT_EQ(form.favorites.Editor(), &editor);
  EXPECT_TRUE(editor.get_visible());
  EXPECT_EQ(editor.faname[0].get_text(), "typed");
  EXPECT_EQ(form.favorites.mmmm.Tag, "1");
  ASSERT_TRUE(editor.SaveErrorMessage());
  EXPECT_TRUE(editor.SaveErrorMessage()->get_visible());
  EXPECT_EQ(editor.SaveErrorMessage()->property_text().get_value(),
            "お気に入りを保存できませんでした。");
  const std::string why = editor.SaveErrorMessage()->property_secondary_text().get_value();
  EXPECT_NE(why.find("No space"), std::string::npos) << why;
  EXPECT_EQ(*store_->ReadSection("quillfern", "vellorplus"),
            (FavoritesTable{{"0.old", "http://old/"}}));

  editor.SaveErrorMessage()->response(Gtk::RESPONSE_OK);
  store_->fail = false;
  Save(editor);
  WaitForMainActive(form);
  EXPECT_EQ(Captions(form)[0], "0.typed");
}

// The settings file turns into something that cannot be read while the
// program runs: the menu keeps its captions, the editor opens as on a first
// run, and its OK says why it cannot save without replacing anything.
TEST_F(FavoritesTest, AStoreFileThatCannotBeReadAnyMore) {
  const std::filesystem::path file =
      store_->ApplicationFolder("quillfern") / "settings.json";
  struct Kind {
    const char* name;
    std::function<void()> make;
  } kinds[] = {
      {"folder", [&] { std::filesystem::create_directory(file); }},
      {"symlink loop", [&] { std::filesystem::create_symlink(file.filename(), file); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    WriteSection({{"0.old", "http://old/"}});
    frmBrowser& form = Start();
    ASSERT_EQ(Captions(form)[0], "0.old");
    std::filesystem::remove(file);
    kind.make();
    const auto before = std::filesystem::symlink_status(file).type();

    Dialog& editor = OpenEditor(form);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(editor.faname[i].get_text(), "");
      EXPECT_EQ(editor.faurl[i].get_text(), "http://");
    }
    editor.faname[0].set_text("typed");
    Save(editor);
    ASSERT_EQ(form.favorites.Editor(), &editor);
    ASSERT_TRUE(editor.SaveErrorMessage());
    EXPECT_EQ(editor.SaveErrorMessage()->property_text().get_value(),
              "お気に入りを保存できませんでした。");
    EXPECT_EQ(editor.faname[0].get_text(), "typed");
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);

    editor.SaveErrorMessage()->response(Gtk::RESPONSE_OK);
    editor.CancelButton_Click();
    WaitForMainActive(form);
    EXPECT_EQ(Captions(form)[0], "0.old");  // the refill failed: the menu stays
    TearDown();
    std::filesystem::remove_all(file);
  }
}

TEST_F(FavoritesTest, SaveWhileAnotherCopyHoldsTheLockSaysSoAndKeepsWhatWasTyped) {
  frmBrowser& form = Start();
  WriteSection({{"0.old", "http://old/"}});
  store_->set_lock_wait(300ms);
  // Another process holds the lock, as `flock .lock sleep 25` would.
  test::LockHolder holder((store_->ApplicationFolder("quillfern") / ".lock").string());

  Dialog& editor = OpenEditor(form);
  editor.faname[0].set_text("typed");
  Save(editor);
  ASSERT_EQ(form.favorites.Editor(), &editor);
  EXPECT_EQ(editor.faname[0].get_text(), "typed");
  ASSERT_TRUE(editor.SaveErrorMessage());
  const std::string why = editor.SaveErrorMessage()->property_secondary_text().get_value();
  EXPECT_NE(why.find("別の Vellor+ が設定を保存中です"), std::string::npos) << why;
  EXPECT_EQ(*store_->ReadSection("quillfern", "vellorplus"), (FavoritesTable{{"0.old", "http://old/"}}));

  // Once the other copy is done, OK saves.
  holder.Release();
  editor.SaveErrorMessage()->response(Gtk::RESPONSE_OK);
  Save(editor);
  WaitForMainActive(form);
  EXPECT_EQ(Captions(form)[0], "0.typed");
}

// While another copy holds the lock for the whole of a save's wait, the main
// loop never stalls: the editor says it is saving, keeps painting and taking
// input, and the main window too; closing the main window does not wait
// either. Then the save says why it failed, and saves once the lock is free.
TEST_F(FavoritesTest, WaitingForTheLockNeverStallsTheMainLoop) {
  // Waiting on the lock in the loop would hold it for the store's whole
  // wait (2 s); a loaded machine under the sanitizers alone shows gaps of
  // about 100 ms, so the bound lies well between.
  constexpr auto kStall = std::chrono::milliseconds(500);
  frmBrowser& form = Start();
  WriteSection({{"0.old", "http://old/"}});
  test::LockHolder holder((store_->ApplicationFolder("quillfern") / ".lock").string());
  Dialog& editor = OpenEditor(form);
  editor.faname[0].set_text("typed");
  {
    test::LoopWatch watch;
    editor.Command1_Click();
    EXPECT_TRUE(editor.Saving());
    EXPECT_TRUE(editor.lblSaving.get_visible());
    EXPECT_EQ(editor.lblSaving.get_text(), "保存中...");
    EXPECT_FALSE(editor.Command1.get_sensitive());
    EXPECT_FALSE(editor.CancelButton.get_sensitive());
    // A second OK, Esc and the close box wait for the save.
    editor.Command1_Click();
    test::SendKey(editor.faname[1], GDK_KEY_Escape);
    editor.close();
    // The boxes still take what is typed.
    test::SendKey(editor.faname[1], GDK_KEY_a);
    ASSERT_TRUE(RunUntil([&] { return editor.faname[1].get_text() == "a"; }));
    ASSERT_TRUE(RunUntil([&] { return editor.SaveErrorMessage() != nullptr; }, 10s));
    EXPECT_LT(watch.Longest(), kStall) << "over " << watch.Ticks() << " ticks";
    RecordProperty("editor_longest_gap_ms", static_cast<int>(watch.Longest().count()));
    std::cout << "editor's save, lock held: longest main-loop gap " << watch.Longest().count()
              << " ms over " << watch.Ticks() << " ticks\n";
  }
  EXPECT_FALSE(editor.Saving());
  EXPECT_FALSE(editor.lblSaving.get_visible());
  EXPECT_TRUE(editor.Command1.get_sensitive());
  EXPECT_EQ(form.favorites.Editor(), &editor);
  EXPECT_EQ(editor.faname[0].get_text(), "typed");
  const std::string why = editor.SaveErrorMessage()->property_secondary_text().get_value();
  EXPECT_NE(why.find("別の Vellor+ が設定を保存中です"), std::string::npos) << why;
  editor.SaveErrorMessage()->response(Gtk::RESPONSE_OK);
  Drain();

  // The main window's place waits for the lock off the main loop too.
  {
    test::LoopWatch watch;
    int16_t cancel = 0;
    form.Form_Unload(cancel);
    EXPECT_TRUE(BackgroundSaves::Shared().Busy());
    holder.Release();
    ASSERT_TRUE(test::WaitForSaves());
    EXPECT_LT(watch.Longest(), kStall);
    std::cout << "window's place, lock held: longest main-loop gap " << watch.Longest().count()
              << " ms\n";
  }
  EXPECT_EQ(store_->ReadSetting("quillfern", "vellor", "top", -1), FormatTwips(form.Top()));

  Save(editor);
  WaitForMainActive(form);
  EXPECT_EQ(Captions(form)[0], "0.typed");
}

TEST_F(FavoritesTest, EditorMayOutliveTheMainWindow) {
  frmBrowser& form = Start();
  Dialog& editor = OpenEditor(form);
  form.close();
  ASSERT_TRUE(RunUntil([&] { return !form.get_visible(); }));
  EXPECT_TRUE(editor.get_visible());
  module_.reset();  // the main window is gone
  editor.faname[0].set_text("after");
  Save(editor);
  Drain();
  EXPECT_EQ((*store_->ReadSection("quillfern", "vellorplus"))[0].key, "0.after");
}

}  // namespace
}  // namespace vellor
