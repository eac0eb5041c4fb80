#include "shell/frmBrowser.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <utility>

#include "browse/SiteInfo.h"
#include "browse/rules/WindowTitle.h"
#include "favorites/Dialog.h"
#include "shell/WindowGeometry.h"
#include "shell/rules/Twips.h"
#include "ui/Composition.h"
#include "ui/Guarded.h"
#include "ui/Resources.h"
#include "ui/Trace.h"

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
.vellor-private-strip { background-color: mix(@theme_bg_color, #8e44ad, 0.6); }
.vellor-private-strip entry { background-color: mix(@theme_base_color, #8e44ad, 0.14); }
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

using DrawMarks = std::initializer_list<std::pair<Gtk::Widget*, const char*>>;

// With VELLOR_TRACE set: the frame clock's phases, to tell the toolkit's
// layout and painting apart, and which parts of the window each frame draws
// (`parts` as they start, `ends` as they end).
void TraceFramePhases(Gtk::Window& window, DrawMarks parts, DrawMarks ends) {
  window.signal_realize().connect([&window] {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!clock) return;
    for (const char* phase : {"before-paint", "layout", "paint", "after-paint"})
      g_signal_connect(clock, phase,
                       G_CALLBACK(+[](GdkFrameClock*, gpointer what) {
                         TraceMark(static_cast<const char*>(what));
                       }),
                       g_strconcat("frame ", phase, nullptr));
  });
  for (bool after : {false, true})
    for (const auto& [widget, what] : after ? ends : parts)
      widget->signal_draw().connect(
          [what = what](const Cairo::RefPtr<Cairo::Context>&) {
            TraceMark(what);
            return false;
          },
          after);
}

}  // namespace

WindowStyle::WindowStyle() { InstallCss(); }

frmBrowser::frmBrowser(SettingsStore& store, ViewFactory make_view, HistoryStore* history_store,
                       WindowKind window_kind)
    : store_(store),
      kind(window_kind),
      favorites(store, {.slot = [this](int16_t index) { mfm_Click(index); },
                        .edit = [this] { mfn_Click(); },
                        .slot_in_tab = [this](int16_t index) { tabCommands.OpenFavorite(index); }}),
      tbToolBar([this](const ToolbarButton& button) { tbToolBar_ButtonClick(button); }),
      fullScreen(*this, client_, {&menubar_, &tbToolBar, &picAddress}, *cboAddress.get_entry(),
                 [this]() -> Page& { return pages.Current(); }),
      history(*this, cboAddress, kind.IsPrivate() ? nullptr : history_store,
              {.favorites =
                   [this] {
                     return favorites.fav ? FavoritesForCompletion(*favorites.fav) : std::vector<FavoriteEntry>{};
                   },
               .submit =
                   [this] {
                     int16_t enter = 13;
                     cboAddress_KeyPress(enter);
                   },
               .current = [this]() -> Page& { return pages.Current(); },
               .watch = [this] { timTimer.SetEnabled(true); },
               .notice = [this](const std::string& text) { barNotice.Show(text); },
               .forget_permissions = [this] { news_.Permissions().ForgetAll(); }}),
      pages(client_, {.make_view = std::move(make_view),
                      .wire = [this](Page& page) { news_.Wire(page); },
                      .put_aside =
                          [this](Page& previous) {
                            const bool typing = get_focus() == cboAddress.get_entry();
                            previous.address_edit = cboAddress.Edit();
                            return typing;
                          },
                      .shown = [this](Page& page) { news_.WriteState(page); },
                      .watch = [this] { timTimer.SetEnabled(true); },
                      .close_window = [this] { close(); }}) {
  // Every window of the program, the editor included, shows this icon.
  Gtk::Window::set_default_icon_list(LoadProgramIcons());
  set_icon_list(get_default_icon_list());
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  add(*box);
  box->pack_start(menubar_, Gtk::PACK_SHRINK);
  box->pack_start(client_, Gtk::PACK_EXPAND_WIDGET);
  favorites.AddTo(menubar_);
  history.AddTo(menubar_);
  cboAddress.signal_key_press().connect(sigc::mem_fun(*this, &frmBrowser::cboAddress_KeyPress));
  cboAddress.signal_chosen().connect(sigc::mem_fun(*this, &frmBrowser::cboAddress_Click));
  history.AttachCompletion(kind.no_history.get());
  cboAddress.signal_security_clicked().connect([this] {
    Guarded([&] {
      WebView& view = pages.Current().brwWebBrowser.View();
      SiteInfo::Show(*this, view.Security(), view.Certificate());
    });
  });

  // Design positions, in twips.
  client_.Dock(tbToolBar, tbToolBar, 735);
  client_.Dock(picAddress, picAddress, 315);
  picAddress.Place(cboAddress, cboAddress, 45, 0, 3795, 300);
  if (kind.IsPrivate()) {
    // The strip draws no background of its own: this one tells the window apart.
    picAddress.get_style_context()->add_class("vellor-private-strip");
    picAddress.signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>& cr) {
          picAddress.get_style_context()->render_background(cr, 0, 0, picAddress.get_allocated_width(),
                                                            picAddress.get_allocated_height());
          return false;
        },
        false);
  }
  Page& first = pages.OpenFirst();
  // The strip lies where the web view does, with the shown page's placement.
  client_.Place(pages.Tabs(), first.brwWebBrowser, 45, 1095, 5400, 3855);
  barNotice.Attach(client_, BarsTop());
  windowBars.Add(barNotice);
  pages.Tabs().signal_strip_resized().connect(sigc::mem_fun(windowBars, &BarStack::Stack));
  client_.signal_resized().connect(sigc::mem_fun(windowBars, &BarStack::Stack));
  auto under_window_bars = [this] {
    // With one tab the window's bars start in the margin above the page.
    const float below = windowBars.Bottom() - pages.Current().brwWebBrowser.Shown().top -
                        pages.Tabs().StripHeight();
    pages.Tabs().SetWindowBarsHeight(std::max(0.0f, below));
  };
  windowBars.signal_moved().connect(under_window_bars);
  client_.signal_resized().connect(under_window_bars);
  first.AttachHangBar(client_);
  auto relayout = [this] {
    // No caller takes a layout failure; the window keeps its last good layout.
    Guarded([&] { Form_Resize(); });
    pages.Current().PlaceBars();
  };
  client_.signal_resized().connect(relayout);
  signal_state_changed().connect(sigc::mem_fun(fullScreen, &vellor::FullScreen::OnFullScreenChanged));
  signal_state_changed().connect(relayout);

  // Tab order: the web view, the address box, the toolbar.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  client_.set_focus_chain({&pages.Tabs(), &picAddress, &tbToolBar});
  G_GNUC_END_IGNORE_DEPRECATIONS

  timTimer.signal_tick().connect(sigc::mem_fun(*this, &frmBrowser::timTimer_Timer));
  property_is_active().signal_changed().connect([this] {
    if (!is_active()) return;
    // Activation counts only when the main window takes over from another
    // window of this program. An unreadable store keeps the menu as it is.
    Guarded([&] {
      if (favorites.TakesOver(this)) Form_Activate();
    });
    barNotice.ShowStoreNotice();
  });

  // Design size of the client area: 6915 x 5130 twips.
  set_default_size(TwipsToPixels(6915, TwipsPerPixel()), TwipsToPixels(5130, TwipsPerPixel()));
  box->show_all();
  set_focus(first.brwWebBrowser->Widget());
  if (TraceOn())
    TraceFramePhases(*this,
                     {{&menubar_, "draw menu bar"},
                      {&tbToolBar, "draw toolbar"},
                      {&picAddress, "draw address strip"},
                      {&cboAddress, "draw address box"},
                      {cboAddress.get_entry(), "draw address entry"},
                      {&first.picView, "draw page area"}},
                     {{&picAddress, "draw address strip done"},
                      {&cboAddress, "draw address box done"},
                      {cboAddress.get_entry(), "draw address entry done"}});
}

// The editor may outlive this window; its connections to us end with us.
frmBrowser::~frmBrowser() {
  // The controls go before the window itself: it must not point at them.
  unset_focus();
  unset_default();
  // The pages go before the area they lie in (WindowPages, as it goes): the
  // area must not point at them. Nothing is laid out again meanwhile.
  client_.signal_resized().clear();
  client_.Fill(nullptr);
}

void frmBrowser::Form_Load() {
  favorites.mmmm.Tag = "0";
  // An unreadable store must not keep the window from opening.
  Guarded([&] { FavoritesFill(); });
  Guarded([&] { tbToolBar.Refresh(); });
  Guarded([&] { Form_Resize(); });
  Guarded([&] { cboAddress.Move(50, 15); });
  Guarded([&] { pages.Current().brwWebBrowser->GoHome(); });
  Guarded([&] { timTimer.SetEnabled(true); });
  barNotice.ShowStoreNotice();
}

void frmBrowser::Form_Resize() {
  if (Tag != "0" || State() == WindowState::kMinimized) return;
  TraceMark("resize");
  WebBrowser& brwWebBrowser = pages.Current().brwWebBrowser;
  cboAddress.SetWidth(NonNegative(Checked(double(client_.ScaleWidth()) - 100)));
  brwWebBrowser.SetWidth(NonNegative(Checked(double(client_.ScaleWidth()) - 100)));
  brwWebBrowser.SetHeight(NonNegative(
      Checked(double(client_.ScaleHeight()) - (double(picAddress.Top()) + picAddress.Height()) - 100)));
}

void frmBrowser::Form_Unload(int16_t& /*Cancel*/) {
  // A private window's place is not the next run's business.
  if (State() != WindowState::kNormal || kind.IsPrivate()) return;
  // Written before the program ends (Module1::Run waits for the saves).
  SaveWindowGeometryLater(store_, *this);
}

bool frmBrowser::on_delete_event(GdkEventAny* event) {
  int16_t cancel = 0;
  Form_Unload(cancel);
  bool keep_open = FormWindow::on_delete_event(event);
  // The window closed: its pages must not go on behind the editor.
  if (!keep_open && pages.Current().brwWebBrowser.HasView()) {
    timTimer.SetEnabled(false);
    unset_focus();
    pages.EndAll();
  }
  return keep_open;
}

float frmBrowser::BarsTop() const {
  const float strip = pages.Tabs().StripHeight();
  const TwipsRect page = pages.Current().brwWebBrowser.Shown();
  // In full screen the address strip is hidden and the page fills the window.
  if (strip <= 0) return fullScreen.ChromeHidden() ? page.top : picAddress.Top() + picAddress.Height();
  return page.top + strip;
}

// --- The toolbar and the address box ----------------------------------------

void frmBrowser::tbToolBar_ButtonClick(const ToolbarButton& Button) {
  WebBrowser& brwWebBrowser = pages.Current().brwWebBrowser;
  Guarded([&] { timTimer.SetEnabled(true); });
  std::string key;
  Guarded([&] { key = Button.Key; });
  // Going elsewhere gives up an edit of the address box.
  if (key == "Back" || key == "Forward" || key == "Refresh" || key == "Home" || key == "Search")
    cboAddress.Release();
  if (key == "Back") {
    Guarded([&] { brwWebBrowser->GoBack(); });
  } else if (key == "Forward") {
    Guarded([&] { brwWebBrowser->GoForward(); });
  } else if (key == "Refresh") {
    Guarded([&] { brwWebBrowser->Refresh(); });
  } else if (key == "Home") {
    Guarded([&] { brwWebBrowser->GoHome(); });
  } else if (key == "Search") {
    Guarded([&] { brwWebBrowser->GoSearch(); });
  } else if (key == "Stop") {
    Guarded([&] { timTimer.SetEnabled(false); });
    Guarded([&] { brwWebBrowser->Stop(); });
    cboAddress.ShowProgress(0);
    Guarded([&] { caption.Set(caption.For(brwWebBrowser->LocationName())); });
  }
}

void frmBrowser::cboAddress_KeyPress(int16_t& KeyAscii) {
  if (KeyAscii != 13) return;
  if (VisitRecorder* visits = pages.Current().visits.get()) visits->ExpectTyped();
  Guarded([&] { cboAddress_Click(); });
}

void frmBrowser::cboAddress_Click() {
  TraceMark("go");
  WebBrowser& brwWebBrowser = pages.Current().brwWebBrowser;
  timTimer.SetEnabled(true);
  std::string text = cboAddress.get_entry_text();
  // Submitted: the address of what loads may replace it now.
  cboAddress.Release();
  if (history.completion) history.completion->ClosePopup();
  brwWebBrowser->Navigate(text);
  // As in every browser, the keys then go to the page: arrows and Space
  // scroll it, and no cursor blinks in the box while the window sits idle.
  // Ctrl+L, F6 or a click bring the focus back. An address the view refused
  // keeps it here, to be mended.
  brwWebBrowser->Widget().grab_focus();
  TraceMark("go done");
}

// --- The title and the page's news -----------------------------------------

void frmBrowser::timTimer_Timer() {
  TraceMark("tick");
  WebBrowser& brwWebBrowser = pages.Current().brwWebBrowser;
  if (brwWebBrowser->Busy()) {
    caption.Set(kBusyText);
  } else {
    timTimer.SetEnabled(false);
    caption.Set(caption.For(brwWebBrowser->LocationName()));
  }
}

void frmBrowser::brwWebBrowser_DownloadComplete() {
  TraceMark("settled");
  WebBrowser& brwWebBrowser = pages.Current().brwWebBrowser;
  Guarded([&] { caption.Set(caption.For(brwWebBrowser->LocationName())); });
  Guarded([&] { cboAddress.ShowAddress(brwWebBrowser->LocationURL()); });
  cboAddress.ShowProgress(0);
  Guarded([&] { cboAddress.ShowSecurity(brwWebBrowser->Security()); });
  Guarded([&] { Form_Resize(); });
  // The history is opened only now, after the first page's title.
  history.PageSettled();
  TraceMark("settled done");
}

// --- Favorites ----------------------------------------------------------------

void frmBrowser::FavoritesFill() { favorites.Fill(); }

void frmBrowser::Form_Activate() {
  if (favorites.mmmm.Tag == "1") {
    if (Dialog* editor = favorites.Editor()) editor->present();
    Beep();
    return;
  }
  FavoritesFill();
}

void frmBrowser::mfm_Click(int16_t Index) {
  const std::optional<std::string> address = favorites.AddressAt(Index);
  if (!address) return;
  cboAddress.Release();
  pages.Current().brwWebBrowser->Navigate(*address);
}

void frmBrowser::mfn_Click() { favorites.OpenEditor(get_application()); }

// --- Keys ---------------------------------------------------------------------

namespace {

// Carries out a shortcut on the window; false when it does not apply here
// and now, and the key goes on to the focused control.
bool RunKey(frmBrowser& window, KeyCommand command) {
  Page& page = window.pages.Current();
  auto& fullScreen = window.fullScreen;
  auto& tbToolBar = window.tbToolBar;
  auto& cboAddress = window.cboAddress;
  switch (command) {
    case KeyCommand::kFind:
      page.picFind.Show();
      return true;
    case KeyCommand::kFindNext:
      page.picFind.Again(WebView::FindStep::kNext);
      return true;
    case KeyCommand::kFindPrevious:
      page.picFind.Again(WebView::FindStep::kPrevious);
      return true;
    case KeyCommand::kZoomIn:
      page.ZoomStep(1);
      return true;
    case KeyCommand::kZoomOut:
      page.ZoomStep(-1);
      return true;
    case KeyCommand::kZoomReset:
      page.ZoomStep(0);
      return true;
    case KeyCommand::kPrint:
      page.PrintPage();
      return true;
    case KeyCommand::kFullScreen:
      fullScreen.ToggleFullScreen();
      return true;
    case KeyCommand::kBack:
      tbToolBar.Click(Command::kBack);
      return true;
    case KeyCommand::kForward:
      tbToolBar.Click(Command::kForward);
      return true;
    case KeyCommand::kHome:
      tbToolBar.Click(Command::kHome);
      return true;
    case KeyCommand::kRefresh:
      tbToolBar.Click(Command::kRefresh);
      return true;
    case KeyCommand::kEscape:
      // Esc in the find box is the box's (and its input method's).
      if (page.picFind.txtFind.is_focus()) return false;
      // The first Esc closes the completions.
      if (window.history.completion && window.history.completion->PopupOpen()) {
        window.history.completion->ClosePopup();
        return true;
      }
      // A page's own full screen ends at Esc wherever the focus is.
      if (fullScreen.PageFullScreen()) {
        fullScreen.ToggleFullScreen();
        return true;
      }
      // In the address box Esc first gives up the user's edit, as in every
      // browser; a second Esc (or the first, on an unedited box) stops.
      if (window.get_focus() == cboAddress.get_entry() && cboAddress.IsUsers()) {
        Guarded([&] { cboAddress.Restore(page.brwWebBrowser->LocationURL()); });
        return true;
      }
      // Only while loading or hanging: otherwise Esc belongs to the page or
      // the box.
      if (page.brwWebBrowser.HasView() &&
          (page.brwWebBrowser->Busy() || !page.brwWebBrowser->Responsive())) {
        tbToolBar.Click(Command::kStop);
        return true;
      }
      return false;
    case KeyCommand::kAddress:
      if (fullScreen.ChromeHidden()) fullScreen.RevealChrome();
      cboAddress.get_entry()->grab_focus();
      cboAddress.get_entry()->select_region(0, -1);
      return true;
    case KeyCommand::kClose:
      window.close();  // as the close box does, so the geometry is saved
      return true;
    case KeyCommand::kHistory:
      return window.history.ShowHistory();
    case KeyCommand::kClearData:
      return window.history.ShowClearData();
    case KeyCommand::kCloseTab:
      window.pages.ClosePage(page);
      return true;
    case KeyCommand::kNewTab:
      window.tabCommands.NewTab();
      return true;
    case KeyCommand::kReopenTab:
      window.pages.ReopenClosedPage();
      return true;
    case KeyCommand::kNextTab:
    case KeyCommand::kPreviousTab: {
      const int count = window.pages.PageCount();
      if (count < 2) return true;
      const int step = command == KeyCommand::kNextTab ? 1 : count - 1;
      window.pages.ShowPage(window.pages.PageAt((window.pages.Tabs().IndexOf(page) + step) % count));
      return true;
    }
    case KeyCommand::kTab1:
    case KeyCommand::kTab2:
    case KeyCommand::kTab3:
    case KeyCommand::kTab4:
    case KeyCommand::kTab5:
    case KeyCommand::kTab6:
    case KeyCommand::kTab7:
    case KeyCommand::kTab8: {
      const int index = int(command) - int(KeyCommand::kTab1);
      if (index < window.pages.PageCount()) window.pages.ShowPage(window.pages.PageAt(index));
      return true;
    }
    case KeyCommand::kLastTab:
      window.pages.ShowPage(window.pages.PageAt(window.pages.PageCount() - 1));
      return true;
    case KeyCommand::kNewWindow:
      if (window.kind.OpenWindow) Guarded([&] { window.kind.OpenWindow(window); });
      return true;
    case KeyCommand::kNewPrivateWindow:
      if (window.kind.OpenPrivateWindow) Guarded([&] { window.kind.OpenPrivateWindow(window); });
      return true;
  }
  return false;
}

}  // namespace

bool frmBrowser::on_key_press_event(GdkEventKey* event) {
  // While an input method composes, its keys (Enter, Esc, Tab, arrows) are
  // its own.
  if (KeyForInputMethod(*this, event)) return true;
  if (auto command = CommandForKey(event->keyval, GdkModifierType(event->state)))
    if (RunKey(*this, *command)) return true;
  return FormWindow::on_key_press_event(event);
}

}  // namespace vellor

