#pragma once

#include <gio/gio.h>
#include <gtkmm/application.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browse/WebView.h"
#include "history/HistoryStore.h"
#include "history/SessionStore.h"
#include "settings/SettingsStore.h"
#include "shell/StartBars.h"

namespace vellor {

class frmBrowser;
class SessionKeeper;
enum class WindowKind;

// Chooses GTK's display backend for this session (ChooseDisplayBackend);
// it must run before GTK opens its display, as Run() does.
void SelectDisplayBackend();

// Whether a session bus is there to meet other copies of the program on
// (the variable set, or the user's runtime folder holding one).
bool SessionBusAvailable();

// What the program says when it has no display to open, in both languages.
inline constexpr char kNoDisplay[] =
    "Vellor+: ディスプレイに接続できないため起動できません。"
    "DISPLAY (または WAYLAND_DISPLAY) を確かめてください。\n"
    "Vellor+: cannot start: no display could be opened. Check DISPLAY (or WAYLAND_DISPLAY).";

// What the program says when an error reaches one of its top-level handlers
// (start-up, activation, a signal's handler): the error's own text follows
// each line.
inline constexpr char kFatalJapanese[] = "Vellor+: 予期しないエラーのため終了します: ";
inline constexpr char kFatalEnglish[] = "Vellor+: ending because of an unexpected error: ";

// What start-up hands the program beyond the store and the engine.
struct StartOptions {
  // Bars the window shows once it is up.
  std::vector<StartBar> bars;
  // Runs once, when the first page has finished loading.
  std::function<void()> after_first_page;
  // The history the windows record visits in and complete from, if any.
  HistoryStore* history = nullptr;
  // Where the open windows and tabs are kept against a crash, if anywhere.
  SessionStore* session = nullptr;
  // Views for private windows (Ctrl+Shift+N); without it there are none.
  std::function<std::unique_ptr<WebView>()> make_private_view;
  // Makes the first window's view with its home page already loading. Run
  // calls it as soon as GTK is up, before anything of the window, so that
  // the engine works while the window is built; the window's own GoHome
  // then loads nothing again. Not called when the start has addresses of
  // its own or another copy is there to take them.
  std::function<std::unique_ptr<WebView>()> first_view;
};

// Whether a copy of the program already owns its name on `bus` (the
// session bus), so that this start will only hand over its arguments; false
// without a bus.
bool AnotherCopyRuns(GDBusConnection* bus, const char* application_id);

// Says why the program ends: on stderr in Japanese and English, and in a
// dialog while a display is open. With `then`, the dialog does not wait
// and `then` runs once it is answered (at once without a display);
// without, it waits for the answer.
void ReportFatal(const std::string& what, std::function<void()> then = {});

// Makes the platform's own dialogs (print) speak Japanese whatever the
// user's locale: messages are looked up in Japanese first. Call it after
// GTK has set the locale up.
void UseJapaneseMessages();

// The program's start-up. It sees the settings store and the engine only
// through their interfaces; main() picks the concrete ones.
class Module1 {
 public:
  using ViewFactory = std::function<std::unique_ptr<WebView>()>;

  // The application, if given, keeps the program running until its last
  // window has closed.
  Module1(SettingsStore& store, ViewFactory make_view, Glib::RefPtr<Gtk::Application> app = {},
          HistoryStore* history = nullptr);
  ~Module1();

  // Keeps every window's tabs in the store from Main on, and offers them
  // back after a run that did not end normally. Call it before Main.
  void KeepSession(SessionStore& store);
  SessionKeeper* Keeper() const { return keeper_.get(); }

  // Loads the main window, applies the remembered geometry and shows it.
  void Main();

  frmBrowser* MainWindow() const { return form_.get(); }
  // Ctrl+N: another main window at the home page, 30 pixels right of and
  // below `from`, at its size. Each has its own tabs.
  frmBrowser& OpenWindow(frmBrowser& from);
  // Ctrl+Shift+N: the same for a private window, whose views come from
  // `make_view` (SetPrivateViews); nullptr without one. A private window is
  // let go of as soon as it has closed, with all it held.
  frmBrowser* OpenPrivateWindow(frmBrowser& from);
  void SetPrivateViews(ViewFactory make_view) { makers_.private_views = std::move(make_view); }
  // The program's main windows that are open, the first one start-up placed
  // first.
  std::vector<frmBrowser*> OpenWindows() const;
  // The main window the user used last (nullptr when none is open).
  frmBrowser* ActiveWindow() const;
  // The same among the windows that are not private: where addresses from
  // elsewhere go.
  frmBrowser* ActiveOrdinaryWindow() const;
  // Opens addresses from a command line. At start-up the first takes the
  // first page and the rest get tabs behind it; from another start they open
  // as tabs in the active window, the first shown, and the window is
  // presented. `new_window`: another start without addresses.
  void OpenAddresses(const std::vector<std::string>& uris, bool from_another_start,
                     bool new_window);

  // SIGTERM, SIGHUP or SIGINT (a logout, a kill, Ctrl+C): the run ends as
  // closing the main window would end it, so its place is saved first.
  void EndOnSignal();

  // The program's entry: registers the program's resources, then runs Main
  // and the main loop until the last window has closed. `make_view` is
  // first called once GTK is up.
  // An error that reaches a top-level handler is reported (ReportFatal) and
  // ends the run with status 1; 0 means the user closed the last window or
  // asked the program to end. Every save asked for is written before it
  // returns.
  static int Run(int argc, char** argv, SettingsStore& store, ViewFactory make_view,
                 StartOptions options = {});

  // Shows the bars over the main window's page (after Main); those for
  // every window also go into each window opened later.
  void ShowStartBars(const std::vector<StartBar>& bars);
  const StartBars& Bars() const { return start_bars_; }
  // The bars a window opened with Ctrl+N or Ctrl+Shift+N shows (nullptr:
  // none, or not one of those windows).
  const StartBars* BarsOf(const frmBrowser& form) const;

 private:
  // What every window is made with.
  struct WindowMakers {
    ViewFactory views;
    // Ctrl+Shift+N's, if any.
    ViewFactory private_views;
    HistoryStore* history = nullptr;
  };

  SettingsStore& store_;
  WindowMakers makers_;
  Glib::RefPtr<Gtk::Application> app_;
  std::unique_ptr<frmBrowser> form_;
  StartBars start_bars_;
  // Windows opened with Ctrl+N and Ctrl+Shift+N, in order.
  std::vector<std::unique_ptr<frmBrowser>> more_windows_;
  // What concerns every window, and those windows' bars for it; after
  // more_windows_, so that the bars go before their windows.
  std::vector<StartBar> every_window_bars_;
  std::vector<std::pair<const frmBrowser*, std::unique_ptr<StartBars>>> more_bars_;
  frmBrowser& OpenWindowOf(frmBrowser& from, WindowKind kind);
  // False once start-up is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void DropWindowLater(frmBrowser& form);
  // Last: it goes before the windows it watches.
  std::unique_ptr<SessionKeeper> keeper_;
};

}  // namespace vellor
