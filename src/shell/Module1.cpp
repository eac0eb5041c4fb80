#include "shell/Module1.h"

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "shell/rules/CommandLine.h"
#include "shell/rules/DisplayBackend.h"
#include "shell/rules/Geometry.h"
#include "ui/DesktopColors.h"
#include "ui/Resources.h"
#include "ui/Trace.h"
#include "shell/rules/Twips.h"
#include "shell/SessionKeeper.h"
#include "shell/WindowGeometry.h"
#include "shell/frmBrowser.h"
#include "settings/BackgroundSaves.h"

#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>
#include <gtkmm/messagedialog.h>

#include <exception>
#include <algorithm>
#include <memory>

namespace vellor {

Module1::Module1(SettingsStore& store, ViewFactory make_view, Glib::RefPtr<Gtk::Application> app,
                 HistoryStore* history)
    : store_(store), makers_{.views = std::move(make_view), .private_views = {}, .history = history}, app_(std::move(app)) {}

Module1::~Module1() {
  // The windows' late work (DropWindowLater) must not reach us.
  *alive_ = false;
}

void Module1::KeepSession(SessionStore& store) { keeper_ = std::make_unique<SessionKeeper>(*this, store); }

void Module1::Main() {
  form_ = std::make_unique<frmBrowser>(store_, makers_.views, makers_.history);
  form_->kind.OpenWindow = [this](frmBrowser& from) { OpenWindow(from); };
  form_->kind.OpenPrivateWindow = [this](frmBrowser& from) { OpenPrivateWindow(from); };
  form_->Form_Load();

  form_->Tag = "1";
  form_->SetTop(ReadGeometryValue(store_, "top", 500, GeometryValue::kPosition));
  form_->SetLeft(ReadGeometryValue(store_, "left", 500, GeometryValue::kPosition));
  // No bigger than the largest monitor's work area, which is then what closing saves.
  const auto work = LargestArea(MonitorWorkAreas()).value_or(PixelRect{0, 0, 0, 0});
  const double tpp = TwipsPerPixel();
  form_->SetWidth(FitSize(ReadGeometryValue(store_, "width", 5000, GeometryValue::kSize),
                          work.width, tpp));
  form_->SetHeight(FitSize(ReadGeometryValue(store_, "height", 5000, GeometryValue::kSize),
                           work.height, tpp));
  // A monitor removed since the last run must not leave the window unseen.
  BringOntoScreen(*form_);
  form_->Tag = "0";

  if (app_) app_->add_window(*form_);
  form_->show();
  if (OnWaylandDisplay()) std::cerr << kNoPositionOnWayland << '\n';
  if (keeper_) keeper_->Watch(*form_);
}

frmBrowser& Module1::OpenWindow(frmBrowser& from) { return OpenWindowOf(from, WindowKind::kOrdinary); }

frmBrowser* Module1::OpenPrivateWindow(frmBrowser& from) {
  if (!makers_.private_views) return nullptr;
  return &OpenWindowOf(from, WindowKind::kPrivate);
}

void Module1::DropWindowLater(frmBrowser& form) {
  // Once closed, its pages, closed tabs and address list go too; not from
  // inside the window's own handlers.
  form.signal_hide().connect([this, alive = alive_, window = &form] {
    Glib::signal_idle().connect_once([this, alive, window] {
      if (!*alive) return;
      auto it = std::find_if(more_windows_.begin(), more_windows_.end(),
                             [window](const auto& f) { return f.get() == window; });
      if (it == more_windows_.end() || (*it)->get_visible()) return;
      if (keeper_) keeper_->Unwatch(**it);
      std::erase_if(more_bars_, [window](const auto& bars) { return bars.first == window; });
      more_windows_.erase(it);
    });
  });
}

frmBrowser& Module1::OpenWindowOf(frmBrowser& from, WindowKind kind) {
  auto made = std::make_unique<frmBrowser>(
      store_, kind == WindowKind::kPrivate ? makers_.private_views : makers_.views, makers_.history, kind);
  frmBrowser& form = *made;
  more_windows_.push_back(std::move(made));
  form.kind.OpenWindow = [this](frmBrowser& other) { OpenWindow(other); };
  form.kind.OpenPrivateWindow = [this](frmBrowser& other) { OpenPrivateWindow(other); };
  form.Form_Load();
  form.Tag = "1";
  const float step = PixelsToTwips(30, TwipsPerPixel());
  form.SetTop(from.Top() + step);
  form.SetLeft(from.Left() + step);
  form.SetWidth(from.Width());
  form.SetHeight(from.Height());
  BringOntoScreen(form);
  form.Tag = "0";
  if (app_) app_->add_window(form);
  form.show();
  form.present();
  if (!every_window_bars_.empty()) {
    more_bars_.emplace_back(&form, std::make_unique<StartBars>());
    more_bars_.back().second->Show(form, every_window_bars_);
  }
  // A private window is no part of the saved session.
  if (keeper_ && kind == WindowKind::kOrdinary) keeper_->Watch(form);
  // A closed window keeps no web processes, pages or closed tabs alive.
  DropWindowLater(form);
  return form;
}

std::vector<frmBrowser*> Module1::OpenWindows() const {
  std::vector<frmBrowser*> open;
  if (form_ && form_->get_visible()) open.push_back(form_.get());
  for (const auto& form : more_windows_)
    if (form->get_visible()) open.push_back(form.get());
  return open;
}

frmBrowser* Module1::ActiveWindow() const {
  const std::vector<frmBrowser*> open = OpenWindows();
  if (open.empty()) return nullptr;
  // The application keeps its windows with the one focused last first.
  if (app_)
    for (Gtk::Window* window : app_->get_windows())
      for (frmBrowser* form : open)
        if (form == window) return form;
  for (frmBrowser* form : open)
    if (form->is_active()) return form;
  return open.back();
}

frmBrowser* Module1::ActiveOrdinaryWindow() const {
  frmBrowser* active = ActiveWindow();
  if (!active || !active->kind.IsPrivate()) return active;
  if (app_)
    for (Gtk::Window* window : app_->get_windows())
      for (frmBrowser* form : OpenWindows())
        if (form == window && !form->kind.IsPrivate()) return form;
  for (frmBrowser* form : OpenWindows())
    if (!form->kind.IsPrivate()) return form;
  return nullptr;
}

bool SessionBusAvailable() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  g_autofree gchar* socket = g_build_filename(runtime, "bus", nullptr);
  return g_file_test(socket, G_FILE_TEST_EXISTS) && !g_file_test(socket, G_FILE_TEST_IS_REGULAR) &&
         !g_file_test(socket, G_FILE_TEST_IS_DIR);
}

bool AnotherCopyRuns(GDBusConnection* bus, const char* application_id) {
  if (!bus) return false;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", application_id), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply, "(b)", &owned);
  return owned;
}

void Module1::OpenAddresses(const std::vector<std::string>& uris, bool from_another_start,
                            bool new_window) {
  // Never into a private window: what another program hands over is
  // ordinary browsing.
  frmBrowser* form = from_another_start ? ActiveOrdinaryWindow() : form_.get();
  // With only private windows open, the addresses get an ordinary window
  // of their own, whose page takes the first in place of the home page.
  bool opened_for_them = false;
  if (!form && from_another_start) {
    frmBrowser* shown = ActiveWindow();
    if (!shown) return;
    form = &OpenWindow(*shown);
    opened_for_them = true;
  }
  if (!form) return;
  if (new_window) {
    if (!opened_for_them) OpenWindow(*form);
    return;
  }
  for (std::size_t i = 0; i < uris.size(); ++i) {
    // At start-up the first address takes the first page; later ones, and
    // every address another start hands over to a window it had, get tabs
    // of their own.
    const bool first_page = i == 0 && (!from_another_start || opened_for_them);
    Page& page = first_page ? form->pages.Current()
                            : form->pages.OpenPage(nullptr, /*background=*/i > 0, /*next_to_current=*/false);
    if (from_another_start && i == 0 && !first_page) form->pages.ShowPage(page);
    form->cboAddress.Release();
    page.brwWebBrowser->Navigate(uris[i]);
    form->timTimer.SetEnabled(true);
  }
  if (from_another_start && !uris.empty()) form->present();
}

void SelectDisplayBackend() {
  if (ChooseDisplayBackend(std::getenv("GDK_BACKEND"), std::getenv("WAYLAND_DISPLAY"),
                           std::getenv("DISPLAY")) == DisplayBackend::kX11)
    gdk_set_allowed_backends("x11");
}

void Module1::EndOnSignal() {
  // As if each window closed, the one used last last: its place is kept.
  std::vector<frmBrowser*> open = OpenWindows();
  frmBrowser* active = ActiveWindow();
  for (frmBrowser* form : open)
    if (form != active) {
      int16_t cancel = 0;
      form->Form_Unload(cancel);
    }
  if (active) {
    int16_t cancel = 0;
    active->Form_Unload(cancel);
  } else if (form_) {
    int16_t cancel = 0;
    form_->Form_Unload(cancel);
  }
  if (app_) app_->quit();
}

void UseJapaneseMessages() {
  // gettext ignores LANGUAGE under the C locale; C.UTF-8 keeps every other
  // rule of C.
  const char* messages = setlocale(LC_MESSAGES, nullptr);
  if (!messages || g_strcmp0(messages, "C") == 0 || g_strcmp0(messages, "POSIX") == 0)
    setlocale(LC_MESSAGES, "C.UTF-8");
  g_setenv("LANGUAGE", "ja", TRUE);
}

void Module1::ShowStartBars(const std::vector<StartBar>& bars) {
  if (form_) start_bars_.Show(*form_, bars);
  for (const StartBar& bar : bars)
    if (bar.every_window) every_window_bars_.push_back(bar);
}

const StartBars* Module1::BarsOf(const frmBrowser& form) const {
  for (const auto& [window, bars] : more_bars_)
    if (window == &form) return bars.get();
  return nullptr;
}

void ReportFatal(const std::string& what, std::function<void()> then) {
  std::cerr << kFatalJapanese << what << '\n' << kFatalEnglish << what << std::endl;
  if (!gdk_display_get_default()) {
    if (then) then();
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s",
                                             "予期しないエラーのため Vellor+ を終了します。");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s\n\n%s", what.c_str(),
                                           "Vellor+ is ending because of an unexpected error.");
  gtk_window_set_title(GTK_WINDOW(dialog), "Vellor+");
  if (!then) {
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return;
  }
  // The main loop goes on meanwhile: a signal still ends the program.
  auto* after = new std::function<void()>(std::move(then));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, int, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      after, +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

namespace {

std::string Describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Glib::Exception& e) {
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

int Module1::Run(int argc, char** argv, SettingsStore& store, ViewFactory make_view,
                 StartOptions options) {
  SelectDisplayBackend();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << kNoDisplay << '\n';
    return 1;
  }
  TraceMark("start: gtk up");
  // The first page's load goes first: the engine starts its processes
  // while the window is built. A start with addresses loads those instead,
  // and one that hands them to a running copy loads nothing.
  constexpr char kApplicationId[] = "org.quillfern.vellorplus";
  auto first_view = std::make_shared<std::unique_ptr<WebView>>();
  // Held for the run: the application registers on this same connection.
  g_autoptr(GDBusConnection) bus = options.first_view && argc <= 1 && SessionBusAvailable()
                                       ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)
                                       : nullptr;
  if (options.first_view && argc <= 1 && !AnotherCopyRuns(bus, kApplicationId)) {
    // The engine's processes take their language from the environment:
    // Japanese, as when the window made them after the startup handler.
    UseJapaneseMessages();
    try {
      *first_view = options.first_view();
    } catch (...) {
      // The window makes its view the ordinary way, and says what fails.
    }
    TraceMark("start: home asked");
  }
  if (*first_view) {
    make_view = [first_view, make = std::move(make_view)]() -> std::unique_ptr<WebView> {
      if (*first_view) return std::move(*first_view);
      return make();
    };
  }
  RegisterResources();
  // One copy per user's session: a later start hands its addresses to the
  // running one. Without a session bus (or with none that answers, dropped
  // before this) each copy runs on its own; the settings store's lock keeps
  // them apart. No bus is started for us: GLib would otherwise launch one.
  const auto flags = SessionBusAvailable() ? Gio::APPLICATION_HANDLES_COMMAND_LINE
                                           : Gio::APPLICATION_HANDLES_COMMAND_LINE |
                                                 Gio::APPLICATION_NON_UNIQUE;
  auto app = Gtk::Application::create(kApplicationId, flags);
  Module1 module(store, std::move(make_view), app, options.history);
  if (options.session) module.KeepSession(*options.session);
  module.SetPrivateViews(std::move(options.make_private_view));
  bool failed = false;
  // Any handler of ours that throws ends the run with a reason, never as if
  // all went well.
  auto fail = [&](std::exception_ptr error) {
    if (failed) return;
    failed = true;
    // The run lasts until the dialog is answered, with or without windows.
    app->hold();
    ReportFatal(Describe(error), [app] {
      app->release();
      app->quit();
    });
  };
  auto guard = [&](auto&& body) {
    try {
      body();
    } catch (...) {
      fail(std::current_exception());
    }
  };
  // What glibmm catches around every other signal handler.
  sigc::connection handler = Glib::add_exception_handler([&] { fail(std::current_exception()); });
  app->signal_startup().connect([&] { guard(&UseJapaneseMessages); });
  // Light or dark as the desktop is, from the first window on.
  app->signal_startup().connect([&] {
    guard([&] {
      FollowDesktopColorScheme(g_application_get_dbus_connection(G_APPLICATION(app->gobj())));
    });
  });
  auto start = [&] {
    module.Main();
    TraceMark("start: window shown");
    module.ShowStartBars(options.bars);
    if (options.after_first_page && module.form_) {
      auto once = std::make_shared<sigc::connection>();
      *once = module.form_->pages.Current().brwWebBrowser->events().page_settled.connect(
          [once, after = options.after_first_page] {
            once->disconnect();
            after();
          });
    }
  };
  app->signal_activate().connect([&] {
    guard([&] {
      if (!module.form_)
        start();
      else if (frmBrowser* active = module.ActiveWindow())
        module.OpenWindow(*active);
    });
  });
  // This start's own arguments, and those of every later start while this
  // copy runs (each hands them over and ends).
  app->signal_command_line().connect(
      [&](const Glib::RefPtr<Gio::ApplicationCommandLine>& line) -> int {
        int result = 0;
        guard([&] {
          std::vector<std::string> arguments;
          int count = 0;
          char** argv_given = line->get_arguments(count);
          // From 1: the program's name is not an address.
          for (int i = 1; i < count; ++i) arguments.push_back(argv_given[i]);
          g_strfreev(argv_given);
          const std::string home = line->getenv("HOME");
          std::vector<std::string> uris;
          for (const CommandLineAddress& address :
               CommandLineAddresses(arguments, line->get_cwd(), home.empty() ? g_get_home_dir() : home,
                                    [](const std::string& path) {
                                      return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
                                    })) {
            if (!address.error.empty()) {
              line->printerr(address.error + "\n");
              result = 2;
            } else {
              uris.push_back(address.uri);
            }
          }
          const bool first = !module.form_;
          if (first) start();
          module.OpenAddresses(uris, /*from_another_start=*/!first,
                               /*new_window=*/!first && arguments.empty());
        });
        return result;
      },
      false);
  struct SignalContext {
    Module1* module;
    std::function<void(std::exception_ptr)>* fail;
  };
  std::function<void(std::exception_ptr)> fail_function = fail;
  SignalContext signal_context{&module, &fail_function};
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          auto* context = static_cast<SignalContext*>(data);
          try {
            context->module->EndOnSignal();
          } catch (...) {
            (*context->fail)(std::current_exception());
          }
          return G_SOURCE_CONTINUE;
        },
        &signal_context);
  }
  int status = 1;
  try {
    status = app->run(argc, argv);
  } catch (...) {
    failed = true;
    ReportFatal(Describe(std::current_exception()));
  }
  // Ended as the user or the system asked (not by a failure): the tabs
  // need not come back.
  if (!failed && module.keeper_) module.keeper_->Ended();
  // What closing or a signal asked to save is on disk before the end.
  BackgroundSaves::Shared().Finish();
  handler.disconnect();
  return failed ? 1 : status;
}

}  // namespace vellor
