#include "shell/frmBrowser.h"

#include <gdkmm/display.h>
#include <giomm/notification.h>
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
#include "history/rules/HistoryNotices.h"
#include "shell/WindowGeometry.h"
#include "shell/rules/SettingsNoticeText.h"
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

frmBrowser::frmBrowser(SettingsStore& store, ViewFactory make_view, HistoryStore* history)
    : store_(store),
      make_view_(std::move(make_view)),
      favorites(store, {.slot = [this](int16_t index) { mfm_Click(index); },
                        .edit = [this] { mfn_Click(); },
                        .slot_in_tab = [this](int16_t index) { OpenFavoriteInTab(index); }}),
      tbToolBar([this](const ToolbarButton& button) { tbToolBar_ButtonClick(button); }),
      fullScreen(*this, client_, {&menubar_, &tbToolBar, &picAddress}, *cboAddress.get_entry(),
                 [this]() -> Page& { return CurrentPage(); }),
      history_(history) {
  Beep = [this] {
    if (auto display = get_display()) display->beep();
  };

  // Every window of the program, the editor included, shows this icon.
  Gtk::Window::set_default_icon_list(LoadProgramIcons());
  set_icon_list(get_default_icon_list());
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  add(*box);
  box->pack_start(menubar_, Gtk::PACK_SHRINK);
  box->pack_start(client_, Gtk::PACK_EXPAND_WIDGET);
  favorites.AddTo(menubar_);
  if (history_) {
    historyMenu = std::make_unique<HistoryMenu>(
        HistoryMenu::Hooks{.show_history = [this] { ShowHistory(); }, .clear_data = [this] { ShowClearData(); }});
    historyMenu->AddTo(menubar_);
  }
  cboAddress.signal_key_press().connect(sigc::mem_fun(*this, &frmBrowser::cboAddress_KeyPress));
  cboAddress.signal_chosen().connect(sigc::mem_fun(*this, &frmBrowser::cboAddress_Click));
  if (history_) {
    completion = std::make_unique<AddressCompletion>(
        cboAddress, *history_,
        AddressCompletion::Hooks{.favorites =
                                     [this] {
                                       return favorites.fav ? FavoritesForCompletion(*favorites.fav)
                                                            : std::vector<FavoriteEntry>{};
                                     },
                                 .submit =
                                     [this] {
                                       int16_t enter = 13;
                                       cboAddress_KeyPress(enter);
                                     }});
    // The popup stays under the box: it closes when the window moves.
    signal_configure_event().connect(
        [this](GdkEventConfigure*) {
          completion->ClosePopup();
          return false;
        },
        false);
    // Each kind of fault is said once.
    history_->SetNoticeHandler([this](const HistoryNotice& notice) {
      const unsigned bit = 1u << static_cast<unsigned>(notice.kind);
      if (history_notices_ & bit) return;
      history_notices_ |= bit;
      barNotice.Show(HistoryNoticeText(notice));
    });
  }
  cboAddress.signal_security_clicked().connect([this] {
    Guarded([&] {
      WebView& view = CurrentPage().brwWebBrowser.View();
      SiteInfo::Show(*this, view.Security(), view.Certificate());
    });
  });

  // Design positions, in twips.
  client_.Dock(tbToolBar, tbToolBar, 735);
  client_.Dock(picAddress, picAddress, 315);
  picAddress.Place(cboAddress, cboAddress, 45, 0, 3795, 300);
  pages_.push_back(NewPage());
  page_ = pages_.back().get();
  tabs_.Add(*page_, -1);
  // The strip lies where the web view does, with the shown page's placement.
  client_.Place(tabs_, page_->brwWebBrowser, 45, 1095, 5400, 3855);
  barNotice.Attach(client_, picAddress.Top() + picAddress.Height());
  page_->AttachHangBar(client_);
  tabs_.signal_chosen().connect([this](Page& page) { ShowPage(page); });
  tabs_.signal_close().connect([this](Page& page) { ClosePageLater(&page); });
  auto relayout = [this] {
    // No caller takes a layout failure; the window keeps its last good layout.
    Guarded([&] { Form_Resize(); });
    CurrentPage().barHang.Place();
    CurrentPage().lblLink.Place();
    CurrentPage().barPermission.Place();
  };
  client_.signal_resized().connect(relayout);
  signal_state_changed().connect(sigc::mem_fun(fullScreen, &vellor::FullScreen::OnFullScreenChanged));
  signal_state_changed().connect(relayout);

  // Tab order: the web view, the address box, the toolbar.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  client_.set_focus_chain({&tabs_, &picAddress, &tbToolBar});
  G_GNUC_END_IGNORE_DEPRECATIONS

  timTimer.signal_tick().connect(sigc::mem_fun(*this, &frmBrowser::timTimer_Timer));
  property_is_active().signal_changed().connect([this] {
    if (!is_active()) return;
    // Activation counts only when the main window takes over from another
    // window of this program. An unreadable store keeps the menu as it is.
    Guarded([&] {
      if (favorites.TakesOver(this)) Form_Activate();
    });
    ShowSettingsNotice();
  });

  // Design size of the client area: 6915 x 5130 twips.
  set_default_size(TwipsToPixels(6915, TwipsPerPixel()), TwipsToPixels(5130, TwipsPerPixel()));
  box->show_all();
  set_focus(page_->brwWebBrowser->Widget());
  if (TraceOn())
    TraceFramePhases(*this,
                     {{&menubar_, "draw menu bar"},
                      {&tbToolBar, "draw toolbar"},
                      {&picAddress, "draw address strip"},
                      {&cboAddress, "draw address box"},
                      {cboAddress.get_entry(), "draw address entry"},
                      {&page_->picView, "draw page area"}},
                     {{&picAddress, "draw address strip done"},
                      {&cboAddress, "draw address box done"},
                      {cboAddress.get_entry(), "draw address entry done"}});
}

// The editor may outlive this window; its connections to us end with us.
frmBrowser::~frmBrowser() {
  // The controls go before the window itself: it must not point at them.
  unset_focus();
  unset_default();
  // The page goes before the area it lies in: the area must not point at it.
  client_.Fill(nullptr);
  for (auto& page : pages_) {
    tabs_.Remove(*page);
    page->Release(client_, /*end_view=*/false);
  }
  // The history outlives the window: nothing of its answers may reach us.
  *alive_ = false;
  if (history_) history_->SetNoticeHandler({});
}

std::unique_ptr<Page> frmBrowser::NewPage() { return NewPage(make_view_()); }

std::unique_ptr<Page> frmBrowser::NewPage(std::unique_ptr<WebView> view_made) {
  auto page = std::make_unique<Page>(std::move(view_made));
  Page* p = page.get();
  // A page that is not shown keeps its news to itself.
  auto shown = [this, p] { return page_ == p; };
  WebView& view = p->brwWebBrowser.View();
  view.signal_page_settled().connect([this, shown] {
    if (shown()) brwWebBrowser_DownloadComplete();
  });
  view.signal_menu_command().connect([this, shown](Command command) {
    if (shown()) tbToolBar.Click(command);
  });
  view.signal_state_changed().connect([this, shown] {
    if (shown()) timTimer.Poke();
  });
  view.signal_page_full_screen().connect([this, shown](bool on) {
    if (shown()) fullScreen.brwWebBrowser_PageFullScreen(on);
  });
  view.signal_progress_changed().connect([this, shown, p] {
    if (shown()) cboAddress.ShowProgress(p->Progress());
  });
  view.signal_security_changed().connect([this, shown, p] {
    if (shown()) Guarded([&] { cboAddress.ShowSecurity(p->brwWebBrowser->Security()); });
  });
  p->barPermission.SetMemory(&permissions_);
  // A notification the user let the site show goes to the desktop, from any
  // page.
  view.signal_notification().connect([this](const std::string& title, const std::string& body) {
    Guarded([&] {
      auto app = get_application();
      // Only a registered application reaches the desktop's notifications.
      if (!app || !app->is_registered()) return;
      auto notification = Gio::Notification::create(title.empty() ? "Vellor+" : title);
      if (!body.empty()) notification->set_body(body);
      app->send_notification(notification);
    });
  });
  p->signal_loading().connect([this, shown] {
    if (shown()) timTimer.SetEnabled(true);
  });
  if (history_) {
    p->visits = std::make_unique<VisitRecorder>(p->brwWebBrowser, *history_);
    if (!first_title_) p->visits->HoldUntil(first_title_signal_);
    // A host typed anew completes from now on.
    p->visits->signal_typed_visit().connect([this] {
      if (completion && first_title_) completion->LoadTypedHosts();
    });
  }
  // Every page keeps its own tab up to date, shown or not.
  view.signal_state_changed().connect([this, p] { tabs_.Update(*p); });
  view.signal_page_settled().connect([this, p] { tabs_.Update(*p); });
  view.signal_new_page().connect([this, p](WebView::NewPageRequest& request) {
    if (!OwnsPage(p)) return;
    // A page in the background opens beside the current one all the same.
    OpenPage(std::move(request.view), request.background, /*next_to_current=*/true);
  });
  p->barPopup.signal_open().connect([this, p](const std::string& address) {
    if (!OwnsPage(p)) return;
    Page& opened = OpenPage(nullptr, /*background=*/false, /*next_to_current=*/true);
    Guarded([&] {
      if (address.empty())
        opened.brwWebBrowser->GoHome();
      else
        opened.brwWebBrowser->Navigate(address);
    });
  });
  return page;
}

void frmBrowser::Load() { Form_Load(); }

void frmBrowser::Form_Load() {
  favorites.mmmm.Tag = "0";
  // An unreadable store must not keep the window from opening.
  Guarded([&] { FavoritesFill(); });
  Guarded([&] { tbToolBar.Refresh(); });
  Guarded([&] { Form_Resize(); });
  Guarded([&] { cboAddress.Move(50, 15); });
  Guarded([&] { CurrentPage().brwWebBrowser->GoHome(); });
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
  WebBrowser& brwWebBrowser = CurrentPage().brwWebBrowser;
  cboAddress.SetWidth(NonNegative(Checked(double(ScaleWidth()) - 100)));
  brwWebBrowser.SetWidth(NonNegative(Checked(double(ScaleWidth()) - 100)));
  brwWebBrowser.SetHeight(NonNegative(
      Checked(double(ScaleHeight()) - (double(picAddress.Top()) + picAddress.Height()) - 100)));
}

void frmBrowser::Form_Unload(int16_t& /*Cancel*/) {
  if (State() != WindowState::kNormal) return;
  // Written before the program ends (Module1::Run waits for the saves).
  SaveWindowGeometryLater(store_, *this);
}

bool frmBrowser::on_delete_event(GdkEventAny* event) {
  int16_t cancel = 0;
  Form_Unload(cancel);
  bool keep_open = FormWindow::on_delete_event(event);
  // The window closed: its pages must not go on behind the editor.
  if (!keep_open && CurrentPage().brwWebBrowser.HasView()) {
    timTimer.SetEnabled(false);
    unset_focus();
    for (auto& page : pages_)
      if (page->brwWebBrowser.HasView()) page->Release(client_, /*end_view=*/true);
  }
  return keep_open;
}

void frmBrowser::SetCaption(const std::string& caption) {
  if (page_) page_->SetTitle(caption);
  // Bytes, not Glib::ustring's collation: titles that collate alike still differ.
  if (get_title().raw() != caption) {
    set_title(caption);
    if (TraceOn()) TraceMark(caption == kBusyText ? "busy text written" : "title written");
  }
}

// --- The toolbar and the address box ----------------------------------------

void frmBrowser::tbToolBar_ButtonClick(const ToolbarButton& Button) {
  WebBrowser& brwWebBrowser = CurrentPage().brwWebBrowser;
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
    Guarded([&] { SetCaption(WindowTitle(brwWebBrowser->LocationName())); });
  }
}

void frmBrowser::cboAddress_KeyPress(int16_t& KeyAscii) {
  if (KeyAscii != 13) return;
  if (VisitRecorder* visits = CurrentPage().visits.get()) visits->ExpectTyped();
  Guarded([&] { cboAddress_Click(); });
}

void frmBrowser::cboAddress_Click() {
  TraceMark("go");
  WebBrowser& brwWebBrowser = CurrentPage().brwWebBrowser;
  timTimer.SetEnabled(true);
  std::string text = cboAddress.get_entry_text();
  // Submitted: the address of what loads may replace it now.
  cboAddress.Release();
  if (completion) completion->ClosePopup();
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
  WebBrowser& brwWebBrowser = CurrentPage().brwWebBrowser;
  if (brwWebBrowser->Busy()) {
    SetCaption(kBusyText);
  } else {
    timTimer.SetEnabled(false);
    SetCaption(WindowTitle(brwWebBrowser->LocationName()));
  }
}

void frmBrowser::brwWebBrowser_DownloadComplete() {
  TraceMark("settled");
  WebBrowser& brwWebBrowser = CurrentPage().brwWebBrowser;
  Guarded([&] { SetCaption(WindowTitle(brwWebBrowser->LocationName())); });
  Guarded([&] { cboAddress.ShowAddress(brwWebBrowser->LocationURL()); });
  cboAddress.ShowProgress(0);
  Guarded([&] { cboAddress.ShowSecurity(brwWebBrowser->Security()); });
  Guarded([&] { Form_Resize(); });
  // The history is opened only now, after the first page's title.
  if (!first_title_) {
    first_title_ = true;
    first_title_signal_.emit();
    if (completion) Guarded([&] { completion->LoadTypedHosts(); });
  }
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
  const auto& fav = favorites.fav;
  // Before anything was saved, or for a row a short section lacks, there is
  // no address to open.
  if (!fav || Index < 0 || static_cast<std::size_t>(Index) >= fav->size()) return;
  cboAddress.Release();
  CurrentPage().brwWebBrowser->Navigate((*fav)[Index].value);
}

void frmBrowser::OpenFavoriteInTab(int16_t Index) {
  const auto& fav = favorites.fav;
  if (!fav || Index < 0 || static_cast<std::size_t>(Index) >= fav->size()) return;
  Page& page = OpenPage(nullptr, /*background=*/false, /*next_to_current=*/true);
  timTimer.SetEnabled(true);
  page.brwWebBrowser->Navigate((*fav)[Index].value);
}

void frmBrowser::mfn_Click() { favorites.OpenEditor(get_application()); }

// --- History --------------------------------------------------------------------

namespace {

// Visits looked at for the sites whose cookies go with a span of time.
constexpr int kSpanVisitsLimit = 20000;

}  // namespace

bool frmBrowser::ShowHistory() {
  if (!history_) return false;
  if (!frmHistory) {
    frmHistory = std::make_unique<HistoryWindow>(
        *history_, [this](const std::string& url, bool new_tab) { OpenFromHistory(url, new_tab); });
    frmHistory->set_transient_for(*this);
  }
  frmHistory->txtSearch.set_text("");
  frmHistory->Refresh();
  frmHistory->present();
  frmHistory->txtSearch.grab_focus();
  return true;
}

void frmBrowser::OpenFromHistory(const std::string& url, bool /*new_tab*/) {
  Page& page = CurrentPage();
  if (!page.brwWebBrowser.HasView()) return;
  cboAddress.Release();
  timTimer.SetEnabled(true);
  page.brwWebBrowser->Navigate(url);
  present();
}

bool frmBrowser::ShowClearData() {
  if (!history_) return false;
  if (!dlgClearData)
    dlgClearData = std::make_unique<ClearDataDialog>(
        *this, [this](const ClearChoice& choice) { ClearBrowsingData(choice); });
  dlgClearData->present();
  return true;
}

void frmBrowser::ClearBrowsingData(const ClearChoice& choice) {
  const std::int64_t now = g_get_real_time();
  GDateTime* local = g_date_time_new_now_local();
  const std::int64_t offset = local ? g_date_time_get_utc_offset(local) : 0;
  if (local) g_date_time_unref(local);
  const std::int64_t from = ClearSpanStart(choice.span, now, offset);
  const unsigned kinds = (choice.cookies ? WebView::kCookiesAndSiteData : 0u) | (choice.cache ? WebView::kCache : 0u);
  if (kinds) {
    // Asked before the history is cleared: the store answers in call order.
    auto clear_engine = [this, alive = alive_, kinds,
                         since = choice.span == ClearSpan::kAll ? 0 : from](std::vector<std::string> hosts) {
      if (!*alive) return;
      if (CurrentPage().brwWebBrowser.HasView())
        Guarded([&] { CurrentPage().brwWebBrowser->ClearData(kinds, since, std::move(hosts), {}); });
    };
    if (choice.span == ClearSpan::kAll) {
      clear_engine({});
    } else {
      Guarded([&] {
        history_->ListVisits({}, std::numeric_limits<std::int64_t>::max(), kSpanVisitsLimit,
                             [clear_engine, from](std::vector<HistoryRow> rows) {
                               std::vector<std::string> hosts;
                               for (const HistoryRow& row : rows) {
                                 if (row.time_us < from) break;  // newest first
                                 std::string host = UrlHost(row.url);
                                 if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end())
                                   hosts.push_back(std::move(host));
                               }
                               clear_engine(std::move(hosts));
                             });
      });
    }
  }
  if (choice.permissions) Guarded([&] { permissions_.ForgetAll(); });
  if (choice.history && history_) {
    Guarded([&] {
      history_->Clear(from, [this, alive = alive_] {
        if (!*alive) return;
        if (frmHistory && frmHistory->get_visible()) frmHistory->Refresh();
        if (completion) completion->LoadTypedHosts();
      });
    });
    if (completion) completion->ClosePopup();
  }
}

// --- Keys ---------------------------------------------------------------------

namespace {

// Carries out a shortcut on the window; false when it does not apply here
// and now, and the key goes on to the focused control.
bool RunKey(frmBrowser& window, KeyCommand command) {
  Page& page = window.CurrentPage();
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
      if (window.completion && window.completion->PopupOpen()) {
        window.completion->ClosePopup();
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
      return window.ShowHistory();
    case KeyCommand::kClearData:
      return window.ShowClearData();
    case KeyCommand::kCloseTab:
      window.ClosePage(page);
      return true;
    case KeyCommand::kNewTab:
      window.NewTab();
      return true;
    case KeyCommand::kReopenTab:
      window.ReopenClosedPage();
      return true;
    case KeyCommand::kNextTab:
    case KeyCommand::kPreviousTab: {
      const int count = window.PageCount();
      if (count < 2) return true;
      const int step = command == KeyCommand::kNextTab ? 1 : count - 1;
      window.ShowPage(window.PageAt((window.Tabs().IndexOf(page) + step) % count));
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
      if (index < window.PageCount()) window.ShowPage(window.PageAt(index));
      return true;
    }
    case KeyCommand::kLastTab:
      window.ShowPage(window.PageAt(window.PageCount() - 1));
      return true;
    case KeyCommand::kNewWindow:
      if (window.OpenWindow) Guarded([&] { window.OpenWindow(window); });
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

namespace vellor {

// --- Tabs -------------------------------------------------------------------

bool frmBrowser::OwnsPage(const Page* page) const {
  for (const auto& p : pages_)
    if (p.get() == page) return true;
  return false;
}

Page& frmBrowser::OpenPage(std::unique_ptr<WebView> view, bool background, bool next_to_current) {
  std::unique_ptr<Page> made = view ? NewPage(std::move(view)) : NewPage();
  Page& page = *made;
  pages_.push_back(std::move(made));
  int position = -1;
  if (next_to_current) position = tabs_.IndexOf(*page_) + 1 + opened_from_current_;
  if (position > tabs_.Count()) position = -1;
  tabs_.Add(page, position);
  if (background && next_to_current) ++opened_from_current_;
  if (!background) ShowPage(page);
  return page;
}

void frmBrowser::NewTab() {
  Page& page = OpenPage(nullptr, /*background=*/false, /*next_to_current=*/false);
  Guarded([&] { page.brwWebBrowser->GoHome(); });
  Guarded([&] { timTimer.SetEnabled(true); });
  if (fullScreen.ChromeHidden()) fullScreen.RevealChrome();
  cboAddress.get_entry()->grab_focus();
  cboAddress.get_entry()->select_region(0, -1);
  // The home page's address arrives once it has loaded: selected, so that
  // what the user types replaces it.
  auto once = std::make_shared<sigc::connection>();
  *once = page.brwWebBrowser->signal_page_settled().connect(
      [this, once, p = &page] {
        once->disconnect();
        Gtk::Entry* entry = cboAddress.get_entry();
        if (page_ == p && get_focus() == entry && !cboAddress.IsUsers())
          entry->select_region(0, -1);
      });
}

void frmBrowser::ShowPage(Page& page) {
  if (&page == page_ || !OwnsPage(&page)) return;
  Page& previous = *page_;
  const bool typing = get_focus() == cboAddress.get_entry();
  previous.address_edit = cboAddress.Edit();
  client_.Hand(previous.brwWebBrowser, page.brwWebBrowser);
  previous.DetachHangBar(client_);
  page_ = &page;
  opened_from_current_ = 0;
  page.AttachHangBar(client_);
  page.barHang.Sync();
  page.barHang.Place();
  // The strip follows when the change came from here.
  const int index = tabs_.IndexOf(page);
  if (tabs_.get_current_page() != index) tabs_.set_current_page(index);
  WritePageState(page);
  if (!typing && page.brwWebBrowser.HasView() && !page.address_edit)
    page.brwWebBrowser->Widget().grab_focus();
  page.address_edit.reset();
}

void frmBrowser::WritePageState(Page& page) {
  WebBrowser& brwWebBrowser = page.brwWebBrowser;
  if (!brwWebBrowser.HasView()) return;
  std::string address;
  Guarded([&] { address = brwWebBrowser->LocationURL(); });
  Guarded([&] { cboAddress.Resume(page.address_edit, address); });
  // The box's progress and security icon are the shown page's too.
  Guarded([&] { cboAddress.ShowProgress(page.Progress()); });
  Guarded([&] { cboAddress.ShowSecurity(brwWebBrowser->Security()); });
  bool busy = false;
  Guarded([&] { busy = brwWebBrowser->Busy(); });
  if (busy) {
    SetCaption(kBusyText);
    timTimer.SetEnabled(true);
  } else {
    timTimer.SetEnabled(false);
    Guarded([&] { SetCaption(WindowTitle(brwWebBrowser->LocationName())); });
  }
}

void frmBrowser::ClosePageLater(Page* page) {
  // Not from inside the tab's own button, which goes with the page.
  Glib::signal_idle().connect_once(sigc::track_obj(
      [this, page] {
        if (OwnsPage(page)) ClosePage(*page);
      },
      *this));
}

void frmBrowser::ClosePage(Page& page) {
  if (!OwnsPage(&page)) return;
  if (pages_.size() <= 1) {
    close();  // as the close box does, so the geometry is saved
    return;
  }
  ClosedPage closed;
  closed.index = tabs_.IndexOf(page);
  Guarded([&] { closed.session = page.brwWebBrowser->SessionState(); });
  Guarded([&] { closed.address = page.brwWebBrowser->LocationURL(); });
  closed_.push_back(std::move(closed));
  while (closed_.size() > kClosedPagesKept) closed_.pop_front();
  if (&page == page_) {
    const int index = tabs_.IndexOf(page);
    ShowPage(PageAt(index + 1 < PageCount() ? index + 1 : index - 1));
  }
  tabs_.Remove(page);
  page.Release(client_, /*end_view=*/true);
  auto it = std::find_if(pages_.begin(), pages_.end(),
                         [&](const auto& p) { return p.get() == &page; });
  pages_.erase(it);
}

bool frmBrowser::ReopenClosedPage() {
  if (closed_.empty()) return false;
  ClosedPage closed = std::move(closed_.back());
  closed_.pop_back();
  Page& page = OpenPage(nullptr, /*background=*/true, /*next_to_current=*/false);
  const int at = std::min(closed.index, PageCount() - 1);
  tabs_.reorder_child(page.picView, at);
  bool restored = false;
  Guarded([&] { restored = page.brwWebBrowser->RestoreSession(closed.session); });
  if (!restored)
    Guarded([&] {
      if (closed.address.empty())
        page.brwWebBrowser->GoHome();
      else
        page.brwWebBrowser->Navigate(closed.address);
    });
  ShowPage(page);
  Guarded([&] { timTimer.SetEnabled(true); });
  return true;
}

}  // namespace vellor
