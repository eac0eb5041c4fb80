// The one place that picks the concrete parts: the settings file under the
// user's configuration folder and the WebKitGTK engine. Everything else sees
// them as SettingsStore and WebView.
#include <iostream>

#include "browse/engine/Downloads.h"
#include "browse/engine/SandboxEnvironment.h"
#include "browse/engine/WebKitView.h"
#include "settings/FileSettingsStore.h"
#include "shell/Module1.h"

int main(int argc, char** argv) {
  // Before anything reads the user's folders or GTK starts: the engine's
  // sandbox must find every path it binds usable.
  vellor::PrepareEngineEnvironment(std::cerr);
  vellor::FileSettingsStore store(vellor::FileSettingsStore::DefaultConfigRoot());
  // Outlives every view: its window goes on showing downloads while the
  // browser window closes.
  vellor::Downloads downloads;
  return vellor::Module1::Run(argc, argv, store,
                              [&downloads] { return vellor::CreateWebKitView(downloads); });
}
