// The one place that picks the concrete parts: the settings file under the
// user's configuration folder and the WebKitGTK engine. Everything else sees
// them as SettingsStore and WebView.
#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>

#include "browse/engine/Downloads.h"
#include "browse/engine/GraphicsProbe.h"
#include "browse/engine/ProfileFiles.h"
#include "browse/engine/SandboxEnvironment.h"
#include "browse/engine/SpellCheck.h"
#include "browse/engine/WebKitView.h"
#include "history/FileSessionStore.h"
#include "history/SqliteHistoryStore.h"
#include "browse/rules/Permissions.h"
#include "settings/FileSettingsStore.h"
#include "shell/Module1.h"
#include "shell/rules/RootPolicy.h"

namespace {

std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The bar for a run in which nothing of the profile can be written.
constexpr char kNothingSaved[] =
    "プロファイルのフォルダーに書き込めないため、この実行ではウィンドウの位置、お気に入り、"
    "Cookie のどれも保存されません。";

}  // namespace

int main(int argc, char** argv) {
  const auto root = vellor::DecideRoot(::getuid(), ::geteuid(), Env("VELLOR_ALLOW_ROOT"));
  if (root == vellor::RootDecision::kRefuse) {
    std::cerr << vellor::kRootRefused << '\n';
    return 1;
  }
  // While the process has one thread: the probe forks. It runs beside the
  // rest of start-up (an EGL display takes tens of milliseconds to make).
  vellor::GraphicsProbe graphics = vellor::StartGraphicsProbe();
  // Before anything reads the user's folders or GTK starts: the engine's
  // sandbox must find every path it binds usable.
  vellor::PrepareEngineEnvironment(std::cerr);
  if (!vellor::FinishGraphicsProbe(graphics, std::cerr)) return 1;
  vellor::FileSettingsStore store(vellor::FileSettingsStore::DefaultConfigRoot());

  vellor::StartOptions options;
  if (root == vellor::RootDecision::kAllowed)
    options.bars.push_back({.text = vellor::kRunningAsRoot, .closable = false, .every_window = true});
  const bool config_writable = vellor::FolderWritable(
      (store.config_root() / "quillfern").string());
  // Before GLib is first asked for the data folder (it keeps its answer).
  const std::string profile_data = vellor::ProgramDataFolderFromEnvironment();
  const bool data_writable = vellor::FolderWritable(profile_data);
  if (!data_writable) {
    // The engine warns at every cookie it cannot store: it gets a folder for
    // this run, which the bar below tells of.
    if (gchar* folder = g_dir_make_tmp("vellorplus-data-XXXXXX", nullptr)) {
      g_setenv("XDG_DATA_HOME", folder, TRUE);
      g_free(folder);
    }
  }
  if (!config_writable && !data_writable)
    options.bars.push_back({kNothingSaved});
  else if (!data_writable)
    options.bars.push_back({vellor::DataFolderNotWritableText(profile_data)});
  const std::string data = vellor::ProgramDataFolder();
  vellor::OfferSpellingFolder(data);
  if (data_writable) {
    const auto mended = vellor::MendProfileDatabases(data, std::cerr);
    if (!mended.empty()) options.bars.push_back({vellor::MendedDatabasesText(mended)});
    options.after_first_page = [data] { vellor::CheckProfileDatabasesLater(data); };
  }

  // The sites allowed or refused notifications for good, for the engine
  // before any page asks; an unreadable store leaves every site to ask.
  try {
    vellor::RememberedPermissions remembered(store);
    vellor::InitializeNotificationSites(remembered.NotificationSites(true),
                                        remembered.NotificationSites(false));
  } catch (const std::exception& e) {
    std::cerr << "Vellor+: 通知の許可の設定を読めませんでした: " << e.what() << "\n";
  }

  // Outlives every view: its window goes on showing downloads while the
  // browser window closes.
  vellor::Downloads downloads;
  options.first_view = [&downloads] { return vellor::CreateWebKitViewGoingHome(downloads); };
  // Opened on its first use, which comes after the first page's title: the
  // start does not wait for the disk.
  // The history and the tabs stay in the profile even where it cannot be
  // written: what they hold is read, and each says once that it cannot save.
  vellor::SqliteHistoryStore history(profile_data);
  options.history = &history;
  // Read after the first page has settled; its saves are made off the UI
  // thread, and the last is written before the program ends.
  vellor::FileSessionStore session(profile_data);
  options.session = &session;
  // Private windows: a memory-only engine session, made with the first.
  vellor::PrivateEngine private_engine(downloads);
  options.make_private_view = [&private_engine]() -> std::unique_ptr<vellor::WebView> {
    return private_engine.MakeView();
  };
  return vellor::Module1::Run(argc, argv, store,
                              [&downloads] { return vellor::CreateWebKitView(downloads); },
                              std::move(options));
}
