// Saves favorites and window geometry in a loop, the way the browser does,
// for the stress checks to kill or to run side by side with another copy.
//
//   settings_writer --root DIR --writer N [--saves COUNT] [--gate]
//
// Each round g saves the ten favorites of save (N, g), then the geometry of
// (N, g), then the writer's progress g. It goes on from the progress already
// stored, COUNT rounds (0: until killed). Once it is ready it writes one byte
// to stdout; with --gate it then waits for stdin to close before starting.
// Exit status: 0 done, 2 the store failed, 3 its own progress was lost.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "Saves.h"
#include "settings/FileSettingsStore.h"

using namespace vellor;
using namespace vellor::stress;

namespace {

// A save refused because the other writer held the lock too long (a slow
// disk under load) is tried again, as a user would press OK again.
template <class Save>
void Retrying(Save save) {
  for (;;) {
    try {
      save();
      return;
    } catch (const SettingsBusyError&) {
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  int writer = -1;
  long long saves = 0;
  bool gate = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--writer" && i + 1 < argc) {
      writer = std::atoi(argv[++i]);
    } else if (arg == "--saves" && i + 1 < argc) {
      saves = std::atoll(argv[++i]);
    } else if (arg == "--gate") {
      gate = true;
    } else {
      std::cerr << "settings_writer: unknown argument " << arg << "\n";
      return 64;
    }
  }
  if (root.empty() || writer < 0 || writer > 9) {
    std::cerr << "usage: settings_writer --root DIR --writer 0-9 [--saves COUNT] [--gate]\n";
    return 64;
  }

  try {
    FileSettingsStore store(root);
    const std::string progress_key = ProgressKey(writer);
    const long long first = std::atoll(store.ReadSetting(kApplication, kProgress, progress_key, 0).c_str()) + 1;
    (void)!::write(STDOUT_FILENO, "r", 1);
    if (gate) {
      char byte;
      while (::read(STDIN_FILENO, &byte, 1) > 0) {
      }
    }
    for (long long g = first; saves == 0 || g < first + saves; ++g) {
      const Save save{writer, g};
      Retrying([&] { store.Apply(kApplication, FavoritesChanges(save)); });
      Retrying([&] { store.Apply(kApplication, GeometryChanges(save)); });
      Retrying([&] { store.WriteSetting(kApplication, kProgress, progress_key, std::to_string(g)); });
      // No one else writes this key: anything but g means another writer's
      // save was built on a file older than ours.
      const std::string stored = store.ReadSetting(kApplication, kProgress, progress_key, 0);
      if (stored != std::to_string(g)) {
        std::cerr << "settings_writer " << writer << ": wrote progress " << g << ", read back " << stored << "\n";
        return 3;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "settings_writer " << writer << ": " << e.what() << "\n";
    return 2;
  }
  return 0;
}
