#include "shell/frmBrowser.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <cmath>
#include <initializer_list>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "favorites/Dialog.h"
#include "shell/WindowGeometry.h"
#include "ui/Guarded.h"
#include "ui/Resources.h"
#include "ui/Trace.h"
#include "browse/rules/WindowTitle.h"
#include "shell/rules/SettingsNoticeText.h"
#include "shell/rules/Twips.h"

namespace vellor {
namespace {

// The toolbar and the address strip keep their design heights (735 and 315
// twips, 49 and 21 pixels at 96 dpi). GTK's defaults are taller, so trim the
// padding; the rest of the look stays the theme's.
constexpr char kCss[] = R"css(
toolbar.vellor-toolbar { padding: 0; border-width: 0; }
toolbar.vellor-toolbar toolbutton > button { padding: 0 3px; min-height: 0; min-width: 0; }
toolbar.vellor-toolbar toolbutton > button label { padding: 0; margin: 0; font-size: 9pt; }
toolbar.vellor-toolbar toolbutton > button image { padding: 0; margin: 0; }
.vellor-compact entry, .vellor-compact button, entry.vellor-compact {
  min-height: 0; padding-top: 0; padding-bottom: 0; font-size: 9pt;
}
.vellor-findbar {
  background-color: @theme_bg_color; border: 1px solid @borders; border-bottom-width: 0;
  border-radius: 4px 4px 0 0; padding: 2px 4px; margin-right: 16px;
}
.vellor-notice { padding: 6px 12px; margin: 8px; border-radius: 4px; }
)css";

void InstallCss() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  auto css = Gtk::CssProvider::create();
  css->load_from_data(kCss);
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The result of a layout computation, rounded to a float as the controls hold
// it; a floating-point fault ends the pass before the size is applied.
float Checked(double value) {
  float f = static_cast<float>(value);
  if (!std::isfinite(f)) throw std::overflow_error("layout: floating-point fault");
  return f;
}

// A size below zero gives an empty control instead of a failure.
float NonNegative(float value) { return value < 0 ? 0.0f : value; }

}  // namespace

frmBrowser::frmBrowser(SettingsStore& store, std::unique_ptr<WebView> view)
    : brwWebBrowser(std::move(view)), store_(store) {
  InstallCss();
  Beep = [this] {
    if (auto display = get_display()) display->beep();
  };

  // Every window of the program, the editor included, shows this icon.
  Gtk::Window::set_default_icon_list(LoadProgramIcons());
  set_icon_list(get_default_icon_list());
  add(box_);
  box_.pack_start(menubar_, Gtk::PACK_SHRINK);
  box_.pack_start(client_, Gtk::PACK_EXPAND_WIDGET);

  BuildMenu();
  BuildToolbar();
  BuildAddressBox();

  // Design positions, in twips.
  client_.Dock(tbToolBar, tbToolBar, 735);
  client_.Dock(picAddress, picAddress, 315);
  picAddress.Place(cboAddress, cboAddress, 45, 0, 3795, 300);
  BuildPageView();
  client_.Place(picView, brwWebBrowser, 45, 1095, 5400, 3855);
  barNotice.Attach(client_, picAddress.Top() + picAddress.Height());
  BuildHangBar();
  client_.signal_resized().connect(sigc::mem_fun(*this, &frmBrowser::OnResizeNotification));
  signal_state_changed().connect(sigc::mem_fun(*this, &frmBrowser::OnFullScreenChanged));
  signal_state_changed().connect(sigc::mem_fun(*this, &frmBrowser::OnResizeNotification));

  // Tab order: the web view, the address box, the toolbar.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  client_.set_focus_chain({&picView, &picAddress, &tbToolBar});
  G_GNUC_END_IGNORE_DEPRECATIONS

  brwWebBrowser->signal_download_complete().connect(
      sigc::mem_fun(*this, &frmBrowser::brwWebBrowser_DownloadComplete));
  brwWebBrowser->signal_menu_command().connect(sigc::mem_fun(*this, &frmBrowser::ClickButton));
  timTimer.signal_tick().connect(sigc::mem_fun(*this, &frmBrowser::timTimer_Timer));
  brwWebBrowser->signal_state_changed().connect(sigc::mem_fun(timTimer, &Timer::Poke));
  brwWebBrowser->signal_state_changed().connect(sigc::mem_fun(*this, &frmBrowser::SyncHangBar));
  property_is_active().signal_changed().connect([this] {
    if (!is_active()) return;
    try {
      OnActiveChanged(this);
    } catch (...) {
      // An unreadable store keeps the menu as it is.
    }
    ShowSettingsNotice();
  });

  // Design size of the client area: 6915 x 5130 twips.
  set_default_size(TwipsToPixels(6915, TwipsPerPixel()), TwipsToPixels(5130, TwipsPerPixel()));
  box_.show_all();
  set_focus(brwWebBrowser->Widget());
  if (TraceOn()) TraceFramePhases();
}

// The frame clock's phases, to tell the toolkit's layout and painting apart.
void frmBrowser::TraceFramePhases() {
  signal_realize().connect([this] {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
    if (!clock) return;
    for (const char* phase : {"before-paint", "layout", "paint", "after-paint"})
      g_signal_connect(clock, phase,
                       G_CALLBACK(+[](GdkFrameClock*, gpointer what) {
                         TraceMark(static_cast<const char*>(what));
                       }),
                       g_strconcat("frame ", phase, nullptr));
  });
  // Which parts of the window each frame draws.
  const std::pair<Gtk::Widget*, const char*> parts[] = {
      {&menubar_, "draw menu bar"},     {&tbToolBar, "draw toolbar"},
      {&picAddress, "draw address strip"}, {&cboAddress, "draw address box"},
      {cboAddress.get_entry(), "draw address entry"},
      {&picView, "draw page area"}};
  for (const auto& [widget, what] : parts)
    widget->signal_draw().connect(
        [what = what](const Cairo::RefPtr<Cairo::Context>&) {
          TraceMark(what);
          return false;
        },
        false);
  const std::pair<Gtk::Widget*, const char*> ends[] = {
      {&picAddress, "draw address strip done"}, {&cboAddress, "draw address box done"},
      {cboAddress.get_entry(), "draw address entry done"}};
  for (const auto& [widget, what] : ends)
    widget->signal_draw().connect(
        [what = what](const Cairo::RefPtr<Cairo::Context>&) {
          TraceMark(what);
          return false;
        },
        true);
}

// The editor may outlive this window; its connections to us end with us.
frmBrowser::~frmBrowser() {
  notice_timeout_.disconnect();  // its handler points at the window
  reveal_.disconnect();
  // The controls go before the window itself: it must not point at them.
  unset_focus();
  unset_default();
}

void frmBrowser::Load() { Form_Load(); }

void frmBrowser::Form_Load() {
  mmmm.Tag = "0";
  // An unreadable store must not keep the window from opening.
  Guarded([&] { FavoritesFill(); });
  Guarded([&] { tbToolBar.Refresh(); });
  Guarded([&] { Form_Resize(); });
  Guarded([&] { cboAddress.Move(50, 15); });
  Guarded([&] { brwWebBrowser->GoHome(); });
  Guarded([&] { timTimer.SetEnabled(true); });
  ShowSettingsNotice();
}

void frmBrowser::ShowSettingsNotice() {
  std::optional<SettingsNotice> last;
  while (auto notice = store_.TakeNotice()) last = std::move(notice);
  if (last) barNotice.Show(SettingsNoticeText(*last));
}

void frmBrowser::Form_Resize() {
  if (Tag != "0" || State() == WindowState::kMinimized) return;
  TraceMark("resize");
  cboAddress.SetWidth(NonNegative(Checked(double(ScaleWidth()) - 100)));
  brwWebBrowser.SetWidth(NonNegative(Checked(double(ScaleWidth()) - 100)));
  brwWebBrowser.SetHeight(NonNegative(
      Checked(double(ScaleHeight()) - (double(picAddress.Top()) + picAddress.Height()) - 100)));
}

void frmBrowser::OnResizeNotification() {
  // No caller takes a layout failure; the window keeps its last good layout.
  try {
    Form_Resize();
  } catch (...) {
  }
  PlaceHangBar();
}

void frmBrowser::Form_Unload(int16_t& /*Cancel*/) {
  if (State() != WindowState::kNormal) return;
  try {
    SaveWindowGeometry(store_, *this);
  } catch (const std::exception& e) {
    // The window closes regardless; say why its place will not be remembered.
    std::cerr << "Vellor+: ウィンドウの位置を保存できませんでした: " << e.what() << "\n";
  }
}

bool frmBrowser::on_delete_event(GdkEventAny* event) {
  int16_t cancel = 0;
  Form_Unload(cancel);
  bool keep_open = FormWindow::on_delete_event(event);
  if (!keep_open) ReleasePage();
  return keep_open;
}

void frmBrowser::OnActiveChanged(Gtk::Window* window) {
  Gtk::Window* previous = last_active_;
  last_active_ = window;
  if (window == this && previous != this) Form_Activate();
}

void frmBrowser::SetCaption(const std::string& caption) {
  // Bytes, not Glib::ustring's collation: titles that collate alike still differ.
  if (get_title().raw() != caption) {
    set_title(caption);
    if (TraceOn()) TraceMark(caption == kBusyText ? "busy text written" : "title written");
  }
}

}  // namespace vellor
