#include "shell/Module1.h"

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "shell/rules/DisplayBackend.h"
#include "shell/rules/Geometry.h"
#include "ui/Resources.h"
#include "shell/rules/Twips.h"
#include "shell/WindowGeometry.h"
#include "shell/frmBrowser.h"

namespace vellor {

Module1::Module1(SettingsStore& store, ViewFactory make_view, Glib::RefPtr<Gtk::Application> app)
    : store_(store), make_view_(std::move(make_view)), app_(std::move(app)) {}

Module1::~Module1() = default;

void Module1::Main() {
  form_ = std::make_unique<frmBrowser>(store_, make_view_);
  form_->Load();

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
}

void SelectDisplayBackend() {
  if (ChooseDisplayBackend(std::getenv("GDK_BACKEND"), std::getenv("WAYLAND_DISPLAY"),
                           std::getenv("DISPLAY")) == DisplayBackend::kX11)
    gdk_set_allowed_backends("x11");
}

void Module1::EndOnSignal() {
  if (form_) {
    int16_t cancel = 0;
    form_->Form_Unload(cancel);
  }
  if (app_) app_->quit();
}

void Module1::UseJapaneseMessages() {
  // gettext ignores LANGUAGE under the C locale; C.UTF-8 keeps every other
  // rule of C.
  const char* messages = setlocale(LC_MESSAGES, nullptr);
  if (!messages || g_strcmp0(messages, "C") == 0 || g_strcmp0(messages, "POSIX") == 0)
    setlocale(LC_MESSAGES, "C.UTF-8");
  g_setenv("LANGUAGE", "ja", TRUE);
}

int Module1::Run(int argc, char** argv, SettingsStore& store, ViewFactory make_view) {
  SelectDisplayBackend();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << kNoDisplay << '\n';
    return 1;
  }
  RegisterResources();
  // Several copies may run at once; each has its own windows.
  auto app = Gtk::Application::create("org.quillfern.vellorplus", Gio::APPLICATION_NON_UNIQUE);
  Module1 module(store, std::move(make_view), app);
  app->signal_startup().connect(&Module1::UseJapaneseMessages);
  app->signal_activate().connect([&module] { module.Main(); });
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          static_cast<Module1*>(data)->EndOnSignal();
          return G_SOURCE_CONTINUE;
        },
        &module);
  }
  // The program takes no command-line arguments.
  char* args[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  return app->run(argc > 0 ? 1 : 0, args);
}

}  // namespace vellor
