// What the browser takes from the desktop, on the real engine: spell
// checking in text fields, the desktop's light or dark colours (from a
// settings portal of the test's own on a bus of its own, or from GTK's
// settings), and its program for a downloaded file (its OpenURI portal).
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EngineProbe.h"
#include "LoopbackServer.h"
#include "TestDisplay.h"
#include "UserInput.h"
#include "browse/engine/OpenFile.h"
#include "browse/engine/ProfileFiles.h"
#include "browse/engine/SpellCheck.h"
#include "browse/engine/WebKitView.h"
#include "ui/DesktopColors.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::Page;
using test::RunUntil;

// --- A settings portal of the test's own ------------------------------------

constexpr char kSettingsXml[] = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s"/><arg type="s"/><arg type="v"/>
    </signal>
  </interface>
</node>)";
// Portals before version 2 have Read only.
constexpr char kOldSettingsXml[] = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s"/><arg type="s"/><arg type="v"/>
    </signal>
  </interface>
</node>)";

// Serves org.freedesktop.appearance color-scheme on its own connection to
// the test bus, as xdg-desktop-portal does.
class FakePortal {
 public:
  // Exports the object first and asks for the name after it, so whoever finds the name finds the
  // object too. With `old` the description has no ReadOne, so GDBus itself refuses such a call: it
  // never reaches OnCall and is not counted.
  FakePortal(const std::string& address, guint32 scheme, bool old, bool hung)
      : scheme_(scheme), hung_(hung) {
    bus_ = Connect(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(old ? kOldSettingsXml : kSettingsXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakePortal::OnCall, nullptr, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                                node->interfaces[0], &vtable, this, nullptr,
                                                nullptr);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go at once.
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.portal.Desktop",
                                          G_BUS_NAME_OWNER_FLAGS_NONE,
                                          +[](GDBusConnection*, const gchar*, gpointer data) {
                                            static_cast<FakePortal*>(data)->owned_ = true;
                                          },
                                          nullptr, this, nullptr);
    // The name is granted through the main loop, so the constructor runs it until the callback has
    // set owned_. After this a client on the same bus can reach the portal.
    RunUntil([this] { return owned_; });
  }
  // Questions still held get an error, so the client's pending calls end instead of waiting for
  // their timeout. Answer() empties held_, so no call is answered twice.
  ~FakePortal() {
    for (GDBusMethodInvocation* call : held_)
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed", "gone");
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    // Replies and the release of the name are only queued until here. The flush sends them before
    // the last reference to the connection may go.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }

  // Opens a new connection instead of GLib's shared session bus, so the portal and its client are
  // separate peers, as two programs would be. The caller owns the reference. The message bus flag
  // makes GDBus introduce itself to the bus, without which it could not own a name.
  static GDBusConnection* Connect(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  // The desktop switches: the portal says so to everyone listening.
  void Change(guint32 scheme) {
    // Stored before the signal goes out, so a question that arrives after the switch gets the same
    // value the signal carries.
    scheme_ = scheme;
    // No destination is named, so the bus passes the signal to every connection subscribed to it.
    // The value is wrapped in one variant here, as in ReadOne's answer.
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(scheme)),
                                  nullptr);
  }
  // Answers the questions held so far.
  void Answer() {
    // Each reply uses scheme_ as it is now, not as it was when the question came. A reply uses up
    // its invocation, hence the clearing afterwards.
    for (GDBusMethodInvocation* call : held_) Reply(call);
    held_.clear();
  }
  // Counts questions as they arrive, held ones included. A count of 1 therefore does not mean that
  // the client has its answer yet.
  int Asked() const { return asked_; }

 private:
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant*, GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    ++self->asked_;
    // Kept in a field because Reply may run much later, from Answer(), when the method's name is
    // no longer at hand.
    self->read_one_ = g_str_equal(method, "ReadOne");
    if (self->hung_)
      self->held_.push_back(call);
    else
      self->Reply(call);
  }
  // With scheme_ 1, ReadOne returns (<uint32 1>,) and Read returns (<<uint32 1>>,). The new
  // variants are floating, so each wrapper takes over the one inside it and nothing is left to
  // free.
  void Reply(GDBusMethodInvocation* call) {
    GVariant* value = g_variant_new_uint32(scheme_);
    // Read wraps the value once more than ReadOne.
    if (!read_one_) value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
  }

  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
  guint32 scheme_;
  bool hung_;
  bool read_one_ = true;
  int asked_ = 0;
  // Calls a hung portal has taken but not answered. Each must be answered exactly once, by
  // Answer() or by the destructor.
  std::vector<GDBusMethodInvocation*> held_;
};

// GLib's test bus takes the display, the session bus and the runtime folder
// away from the process as it starts and stops: all given back here.
void KeepingEnvironment(void (*change)()) {
  // A copy, so it keeps the old values whatever `change` does. `change` is a plain function
  // pointer: a lambda passed here cannot capture and must work on statics such as bus_.
  gchar** before = g_get_environ();
  change();
  gchar** now = g_get_environ();
  // Two passes are needed. This one removes variables that `change` added; the next sets the old
  // ones again, whether they were altered or removed. It walks a copy, so unsetting does not
  // disturb the loop.
  for (gchar** v = now; *v; ++v) {
    // Takes the part before the first equals sign: "DISPLAY=:5" gives "DISPLAY". Later equals
    // signs stay in the value.
    std::string name(*v, strcspn(*v, "="));
    if (!g_environ_getenv(before, name.c_str())) g_unsetenv(name.c_str());
  }
  g_strfreev(now);
  for (gchar** v = before; *v; ++v) {
    std::string name(*v, strcspn(*v, "="));
    g_setenv(name.c_str(), g_environ_getenv(before, name.c_str()), TRUE);
  }
  g_strfreev(before);
}

// Gives each suite built on it one private bus, one client connection on that bus and one engine.
// Tests put up their own portal at address_ and pass client_ to the code under test, so the
// desktop's real portal is not asked. Colour following and GTK's settings outlast a test, so
// TearDown resets both.
class DesktopTest : public test::EngineViewTest {
 protected:
  static void SetUpTestSuite() {
    // The test's own bus, for the portal only.
    KeepingEnvironment([] {
      bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
      g_test_dbus_up(bus_);
    });
    address_ = g_test_dbus_get_bus_address(bus_);
    // By now the environment is back as it was, so the engine starts with the process's usual
    // display and session bus, not the test bus.
    StartEngineSuite();
    server_->Route("/colors", Page("色", "<p>本文</p>"));
    server_->Route("/typing", Page("入力", "<style>body{margin:0}</style>"
                                           "<textarea id=t spellcheck=true style='position:"
                                           "absolute;left:10px;top:10px;width:400px;height:80px;"
                                           "font:20px sans-serif;color:#000;background:#fff;"
                                           "border:0;outline:0'></textarea>"));
    client_ = FakePortal::Connect(address_);
  }
  static void TearDownTestSuite() {
    // The order matters: following ends before client_ is released, and the bus goes down only
    // after its client and the engine are done.
    StopFollowingDesktopColorScheme();
    g_object_unref(client_);
    EndEngineSuite();
    KeepingEnvironment([] { g_test_dbus_down(bus_); });
    g_object_unref(bus_);
  }
  void TearDown() override {
    StopFollowingDesktopColorScheme();
    // These settings belong to the whole process. Left as a test set them, they would make the
    // next test's page start dark.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE,
                 "gtk-theme-name", "Adwaita", nullptr);
    EngineViewTest::TearDown();
  }

  static bool PageIsDark() {
    return Eval("String(matchMedia('(prefers-color-scheme: dark)').matches)") == "true";
  }
  // The new scheme does not reach the page within the call that sets it, so this asks again for up
  // to 5 seconds. It returns at once if the page already has the wanted state, so a test for
  // "stays light" must first let the portal's answer arrive.
  static bool PageBecomes(bool dark) {
    return RunUntil([&] { return PageIsDark() == dark; }, 5s);
  }
  // The selector is pasted between single quotes, so it must not contain one. The result is the
  // computed form, such as "rgb(22, 27, 32)", whatever notation the style sheet uses.
  static std::string Background(const char* selector) {
    return Eval(std::string("getComputedStyle(document.querySelector('") + selector +
                "')).backgroundColor");
  }

  // GoogleTest runs SetUpTestSuite once per suite, so DesktopTest, DesktopPortal and Spelling each
  // fill these anew, and no bus is shared between them.
  static inline GTestDBus* bus_ = nullptr;
  static inline std::string address_;
  static inline GDBusConnection* client_ = nullptr;
};

// The portal's values are 1 for dark, 2 for light and 0 for no preference. `dark` follows the
// portal for 1 and 2, and equals gtk_dark for any other value in the table.
struct PortalCase {
  const char* name;
  guint32 scheme;  // what the portal says
  bool old;        // Read only
  bool gtk_dark;   // GTK's own preference
  bool dark;       // what the page sees
};

class DesktopPortal : public DesktopTest, public testing::WithParamInterface<PortalCase> {};

// The portal decides where it has a preference; else GTK's settings stand.
TEST_P(DesktopPortal, PagesSeeTheDesktopsColourScheme) {
  const PortalCase& c = GetParam();
  ASSERT_TRUE(Load(server_->Url("/colors")));
  // Set before following starts, so GTK's preference is already there to fall back on when the
  // portal has none.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", c.gtk_dark,
               nullptr);
  FakePortal portal(address_, c.scheme, c.old, false);
  FollowDesktopColorScheme(client_);
  // At least one, not exactly one: a client may need a second question when the first is not the
  // method this portal has.
  ASSERT_TRUE(RunUntil([&] { return portal.Asked() >= 1; }));
  test::Drain();
  EXPECT_TRUE(PageBecomes(c.dark));
}

// The second row shows who wins: the portal says 2 while GTK prefers dark, and the page must be
// light. The names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopPortal,
    testing::Values(PortalCase{"PortalSaysDark", 1, false, false, true},
                    PortalCase{"PortalSaysLightOverGtkDark", 2, false, true, false},
                    PortalCase{"NoPreferenceLeavesGtkDark", 0, false, true, true},
                    PortalCase{"NoPreferenceLeavesGtkLight", 0, false, false, false},
                    PortalCase{"OldPortalSaysDark", 1, true, false, true},
                    PortalCase{"UnknownValueLeavesGtk", 7, false, false, false}),
    [](const testing::TestParamInfo<PortalCase>& info) { return std::string(info.param.name); });

TEST_F(DesktopTest, ADesktopSwitchAppliesAtOnce) {
  ASSERT_TRUE(Load(server_->Url("/colors")));
  FakePortal portal(address_, 2, false, false);
  FollowDesktopColorScheme(client_);
  ASSERT_TRUE(RunUntil([&] { return portal.Asked() == 1; }));
  test::Drain();
  ASSERT_FALSE(PageIsDark());
  // The last step goes from dark to 0, no preference. GTK's settings are light here, so the page
  // must turn light again instead of keeping the portal's last word.
  for (guint32 scheme : {1u, 2u, 1u, 0u}) {
    SCOPED_TRACE(scheme);
    portal.Change(scheme);
    EXPECT_TRUE(PageBecomes(scheme == 1));
  }
  EXPECT_EQ(portal.Asked(), 1);  // the changes come by themselves
}

// Start-up never waits for the portal: a hung one is asked, the program goes
// on, and whatever it says later still counts.
TEST_F(DesktopTest, AHungPortalHoldsNothingUp) {
  ASSERT_TRUE(Load(server_->Url("/colors")));
  FakePortal portal(address_, 1, false, true);
  FollowDesktopColorScheme(client_);
  ASSERT_TRUE(RunUntil([&] { return portal.Asked() == 1; }));
  ASSERT_TRUE(Load(server_->Url("/colors")));  // the page goes on meanwhile
  // Still light, as GTK's settings are, because the question has no answer yet. That makes the
  // later turn to dark proof that the late answer was used.
  EXPECT_FALSE(PageIsDark());
  portal.Answer();
  EXPECT_TRUE(PageBecomes(true));
}

// Without any portal on the bus GTK's settings decide, the theme's name too.
TEST_F(DesktopTest, WithoutAPortalGtksSettingsDecide) {
  ASSERT_TRUE(Load(server_->Url("/colors")));
  FollowDesktopColorScheme(client_);
  EXPECT_FALSE(PageIsDark());
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita-dark", nullptr);
  EXPECT_TRUE(PageBecomes(true));
  // Back to the light theme first, so that the next dark page can come only from the application's
  // preference.
  g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
  EXPECT_TRUE(PageBecomes(false));
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  EXPECT_TRUE(PageBecomes(true));
}

// The browser's own pages have dark colours of their own.
TEST_F(DesktopTest, TheStartPageAndErrorPagesAreDarkOnADarkDesktop) {
  FakePortal portal(address_, 1, false, false);
  FollowDesktopColorScheme(client_);
  ASSERT_TRUE(RunUntil([&] { return portal.Asked() == 1; }));
  struct Case {
    const char* name;
    std::string url;
    const char* selector;
    const char* dark;
  } cases[] = {
      {"start page", "vellor:///pages/start.html", "html", "rgb(22, 27, 32)"},
      {"error page",
       "http://127.0.0.1:" + std::to_string(test::LoopbackServer::UnusedPort()) + "/x", "body",
       "rgb(30, 30, 30)"},
  };
  // Each page is seen dark, then light, then left dark for the next round. The light step shows
  // that the dark background comes from the scheme and is not simply the page's fixed colour.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(c.url));
    EXPECT_TRUE(PageBecomes(true));
    EXPECT_EQ(Background(c.selector), c.dark);
    portal.Change(2);
    ASSERT_TRUE(PageBecomes(false));
    EXPECT_NE(Background(c.selector), c.dark);
    portal.Change(1);
  }
}

// --- Opening a downloaded file -------------------------------------------------

constexpr char kOpenUriXml[] = R"(<node>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenFile">
      <arg type="s" direction="in"/><arg type="h" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
</node>)";

// The desktop's OpenURI portal, as far as opening a file goes: it notes
// which file it was handed, and answers or refuses.
class FakeOpener {
 public:
  // Takes the same bus name and object path as FakePortal, so only one of the two can serve the
  // test bus at a time. A second owner would wait in the bus's queue for the name.
  FakeOpener(const std::string& address, bool refuse) : refuse_(refuse) {
    bus_ = FakePortal::Connect(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kOpenUriXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeOpener::OnCall, nullptr, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                                node->interfaces[0], &vtable, this, nullptr,
                                                nullptr);
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.portal.Desktop",
                                          G_BUS_NAME_OWNER_FLAGS_NONE,
                                          +[](GDBusConnection*, const gchar*, gpointer data) {
                                            static_cast<FakeOpener*>(data)->owned_ = true;
                                          },
                                          nullptr, this, nullptr);
    RunUntil([this] { return owned_; });
  }
  ~FakeOpener() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    // Sends the release of the name now; the next case's FakeOpener needs it before its
    // constructor can finish.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  std::string opened;  // the file behind the descriptor it was handed
  std::string parent;  // the window it was to ask over

 private:
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<FakeOpener*>(data);
    const gchar* parent = nullptr;
    gint32 handle = -1;
    // The "&s" borrows the string from `parameters`, so it is copied below. The "h" is not a
    // descriptor but an index into the list sent along with the message. The options are skipped.
    g_variant_get(parameters, "(&sh@a{sv})", &parent, &handle, nullptr);
    self->parent = parent;
    GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(call));
    // g_unix_fd_list_get returns a duplicate that belongs to the caller, hence the close below.
    const int fd = fds ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
    if (fd >= 0) {
      std::error_code error;
      // The link names the file the descriptor is open on. With the error code a failed read does
      // not throw; it leaves `opened` empty.
      self->opened = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
      close(fd);
    }
    // The file is noted before the refusal, so the test can see that the portal was asked first in
    // both cases.
    if (self->refuse_)
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.portal.Error.NotAllowed",
                                                 "refused");
    else
      g_dbus_method_invocation_return_value(
          call, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_1/t"));
  }

  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
  bool refuse_;
};

// 開く hands the file to the desktop's portal; where that cannot, GIO looks
// for the program itself and says why it found none.
TEST_F(DesktopTest, AFileOpensThroughThePortalElseThroughGio) {
  const std::filesystem::path file = test::FreshFolder() / "受信.vellor-unknown-type";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // file is opened.
  std::ofstream(file) << std::string("\x01\x02\x03\xff", 4);
  struct Case {
    const char* name;
    bool refuse;
    bool gio_tried;  // GIO found no program for the file and said so
  } cases[] = {
      {"the portal opens it", false, false},
      {"the portal refuses", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOpener portal(address_, c.refuse);
    std::optional<std::string> failure;
    OpenWithDefaultProgram(*window_, file.string(),
                           [&](const std::string& message) { failure = message; }, client_);
    ASSERT_TRUE(RunUntil([&] { return !portal.opened.empty(); }));
    EXPECT_EQ(portal.opened, file.string());
    // The parent is "x11:" and a window's id. rfind from position 0 can match only at the start,
    // so this checks the prefix.
    EXPECT_EQ(portal.parent.rfind("x11:", 0), 0u) << portal.parent;
    if (c.gio_tried) {
      EXPECT_TRUE(RunUntil([&] { return failure.has_value(); }));
    } else {
      // A message that must not come cannot be waited for, so things settle first and only then is
      // its absence checked.
      ASSERT_TRUE(Settle());
      EXPECT_FALSE(failure.has_value()) << *failure;
    }
  }
}

// --- Spelling ---------------------------------------------------------------

// Pixels of the engine's misspelling mark (a red line) in the view's area.
int RedPixels(Gtk::Widget& view, int x, int y, int width, int height) {
  // Without a picture the count is 0, the same as no mark, so a caller waiting for marks simply
  // tries again.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(view.get_window()->gobj(), x, y, width, height);
  if (!shot) return 0;
  int red = 0;
  // Rows may be padded, so the next row is found by the stride, not by width times channels.
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  for (int row = 0; row < gdk_pixbuf_get_height(shot); ++row)
    for (int col = 0; col < gdk_pixbuf_get_width(shot); ++col) {
      const guchar* p = pixels + row * stride + col * channels;
      // Adds 1 for a strong red: (220, 40, 40) counts. White fails on green and black on red, and
      // no grey can pass, since its channels are equal. The black text on white in /typing
      // therefore adds nothing.
      red += p[0] > 150 && p[1] < 110 && p[2] < 110;
    }
  g_object_unref(shot);
  return red;
}

class Spelling : public DesktopTest {
 protected:
  // Types `text` into the page's empty text area, as a user does.
  void TypeIntoTextArea(const std::string& text) {
    // Loading the page again for each call empties the text area of an earlier case.
    ASSERT_TRUE(Load(server_->Url("/typing")));
    window_->present();
    // The point (50, 30) lies inside the text area, which starts at (10, 10) and is 400 by 80. The
    // focus is awaited next, since keys typed earlier would not go into it.
    test::ClickAt(view_->Widget(), 50, 30, 1);
    ASSERT_TRUE(RunUntil([] { return Eval("String(document.activeElement.id)") == "t"; }));
    test::TypeText(text);
    ASSERT_TRUE(RunUntil([&] { return Eval("document.getElementById('t').value") == text; }));
  }
  // The rectangle is the text area's own from the /typing page; change both together.
  int Marks() { return RedPixels(view_->Widget(), 10, 10, 400, 80); }
};

TEST_F(Spelling, AMisspeltEnglishWordIsMarkedAndCorrectOnesAreNot) {
  struct Case {
    const char* name;
    const char* typed;
    bool marked;
  } cases[] = {
      {"correct", "the quick brown fox ", false},
      {"misspelt", "the qiuck brown fox ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeIntoTextArea(c.typed);
    if (c.marked) {
      // Spelling marks appear some time after the typing, so the view is photographed until one
      // shows or 5 seconds pass.
      EXPECT_TRUE(RunUntil([&] { return Marks() > 0; }, 5s));
    } else {
      // Written once the page has drawn what was typed: no mark then is none at all.
      ASSERT_TRUE(test::WaitUntilDrawn(*window_));
      ASSERT_TRUE(Settle());
      EXPECT_EQ(Marks(), 0);
    }
  }
}

TEST_F(Spelling, JapaneseIsNeverMarkedWhileEnglishBesideItIs) {
  ASSERT_TRUE(Load(server_->Url("/typing")));
  window_->present();
  test::ClickAt(view_->Widget(), 50, 30, 1);
  ASSERT_TRUE(RunUntil([] { return Eval("String(document.activeElement.id)") == "t"; }));
  // 日本語のテスト, through the input method, as a Japanese user types it.
  for (const char* hex : {"65e5", "672c", "8a9e", "306e", "30c6", "30b9", "30c8"}) {
    test::PressKeys({"ctrl+shift+u"});
    test::TypeText(hex);
    test::PressKeys({"Return"});
  }
  test::TypeText(" ");
  ASSERT_TRUE(RunUntil([] { return Eval("document.getElementById('t').value") == "日本語のテスト "; }))
      << Eval("document.getElementById('t').value");
  ASSERT_TRUE(test::WaitUntilDrawn(*window_));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Marks(), 0);
  test::TypeText("qiuck ");
  EXPECT_TRUE(RunUntil([&] { return Marks() > 0; }, 5s));
}

TEST_F(Spelling, ASuggestionFromTheJapaneseMenuReplacesTheWord) {
  TypeIntoTextArea("recieve ");
  ASSERT_TRUE(RunUntil([&] { return Marks() > 0; }, 5s));
  // A right click on the word: the engine's suggestions under a Japanese heading.
  test::ClickAt(view_->Widget(), 30, 22, 3);
  GtkMenu* menu = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    // A widget may have several menus attached; only the one on screen is mapped. The list belongs
    // to GTK and is not freed here.
    for (GList* l = gtk_menu_get_for_attach_widget(view_->Widget().gobj()); l; l = l->next)
      if (gtk_widget_get_mapped(GTK_WIDGET(l->data))) menu = GTK_MENU(l->data);
    return menu != nullptr;
  }));
  std::vector<std::string> labels;
  GtkMenuItem* receive = nullptr;
  GtkWidget* first = nullptr;
  // This list is the caller's to free, but its items belong to the menu, so `receive` and `first`
  // stay valid after g_list_free.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l; l = l->next) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(l->data)) {
      labels.push_back("-");
      continue;
    }
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
    if (!first) first = GTK_WIDGET(l->data);
    labels.push_back(label ? label : "");
    if (label && std::string(label) == "receive") receive = GTK_MENU_ITEM(l->data);
  }
  g_list_free(children);
  // Stops the test before front() is called on an empty list.
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(labels.front(), "スペルの候補");
  EXPECT_FALSE(gtk_widget_is_sensitive(first));  // a heading, not a command
  EXPECT_NE(std::find(labels.begin(), labels.end(), "辞書に追加"), labels.end());
  ASSERT_NE(receive, nullptr) << testing::PrintToString(labels);
  // Activating from code runs the item's command but does not close the menu as a click would, so
  // it is taken down separately. The text must end as "receive " with its space: only the word is
  // replaced.
  gtk_menu_item_activate(receive);
  gtk_menu_popdown(menu);
  EXPECT_TRUE(RunUntil([] { return Eval("document.getElementById('t').value") == "receive "; }))
      << Eval("document.getElementById('t').value");
}

}  // namespace

// As the program does before GTK starts (gui_main calls it).
namespace test {
void BeforeGtkStarts() { OfferSpellingFolder(ProgramDataFolder()); }
}  // namespace test

}  // namespace vellor
