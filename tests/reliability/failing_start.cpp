// The program's start-up with parts that fail as a broken installation's
// would: argv[1] says where the error comes from. Started by start_test.
#include <glibmm/error.h>
#include <glibmm/main.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <stdexcept>

#include "FakeWebView.h"
#include "settings/FileSettingsStore.h"
#include "shell/Module1.h"

int main(int argc, char** argv) {
  const std::string where = argc > 1 ? argv[1] : "";
  vellor::FileSettingsStore store(vellor::FileSettingsStore::DefaultConfigRoot());
  vellor::test::FakeWebView* latest = nullptr;
  auto fakes = vellor::test::MakeFakeViews(latest);
  char* args[] = {argv[0], nullptr};
  return vellor::Module1::Run(1, args, store, [&]() -> std::unique_ptr<vellor::WebView> {
    if (where == "activate")
      throw Glib::Error(GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "broken image loader");
    if (where == "activate-std") throw std::runtime_error("no view today");
    if (where == "handler")
      Glib::signal_idle().connect_once([] { throw std::logic_error("a handler failed"); });
    return fakes();
  });
}
