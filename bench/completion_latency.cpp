// Times the completion popup as a user sees it: from a key sent through the
// X server to the first frame of the popup drawn with that keystroke's
// matches, in the real window over a profile from make_profile (100,000
// pages). The page is a fake view: the engine has no part in the address
// box. Prints p50 and p95 over 200 keystrokes.
//
//   vellor_bench_completion <profile folder>
#include <glib.h>
#include <gtkmm.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeWebView.h"
#include "TestDisplay.h"
#include "UserInput.h"
#include "history/SqliteHistoryStore.h"
#include "settings/FileSettingsStore.h"
#include "shell/frmBrowser.h"
#include "ui/Resources.h"

namespace {

// Words the profile's pages hold, a host, and words nothing holds.
const char* const kWords[] = {"guide", "manual", "reference", "install", "network", "settings", "keyboard",
                              "display", "printer", "sound", "files", "backup", "update", "security", "kernel",
                              "debian", "wiki", "docs", "zzqx", "help news", "forum", "python", "blog"};
constexpr std::size_t kKeystrokes = 200;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <profile folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path profile = argv[1];
  vellor::test::StartTestDisplay(/*with_window_manager=*/true);
  gtk_init(nullptr, nullptr);
  Gtk::Main::init_gtkmm_internals();
  vellor::RegisterResources();

  vellor::FileSettingsStore settings(profile / "config");
  vellor::SqliteHistoryStore history(profile / "data" / "vellorplus");
  vellor::test::FakeWebView* view = nullptr;
  vellor::frmBrowser form(settings, vellor::test::MakeFakeViews(view), &history);
  form.Load();
  form.Tag = "0";
  form.timTimer.SetEnabled(false);
  form.show();
  form.present();
  if (!vellor::test::RunUntil([&] { return form.is_active(); })) {
    std::fprintf(stderr, "the window never became active\n");
    return 1;
  }
  view->FirePageSettled();  // the first page: the history opens now
  Gtk::Entry& entry = *form.cboAddress.get_entry();
  auto& completion = *form.history.completion;

  gint64 answered_at = 0, drawn_at = 0;
  completion.signal_answered().connect([&] { answered_at = g_get_monotonic_time(); });
  completion.popup.list.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        drawn_at = g_get_monotonic_time();
        return false;
      },
      true);

  std::vector<double> ms;
  auto type = [&](char c, bool count) {
    answered_at = drawn_at = 0;
    const gint64 sent = g_get_monotonic_time();
    vellor::test::TypeText(std::string(1, c));
    const bool ok = vellor::test::RunUntil(
        [&] {
          // Each keystroke is answered once (the one before was waited for).
          if (!answered_at) return false;
          // Shown: its frame drawn after the answer; closed: the answer is all.
          return !completion.PopupOpen() || drawn_at > answered_at;
        },
        std::chrono::seconds(10));
    if (ok && count) ms.push_back(double((completion.PopupOpen() ? drawn_at : answered_at) - sent) / 1000.0);
    return ok;
  };
  auto clear = [&] {
    entry.grab_focus();
    entry.set_text("");
    vellor::test::Drain();
  };

  // Warm up: the index loads once the store has nothing else to do.
  clear();
  for (char c : std::string("warm")) type(c, false);
  g_usleep(2000000);
  vellor::test::Drain();

  std::size_t shown = 0;
  for (std::size_t w = 0; ms.size() < kKeystrokes; ++w) {
    clear();
    for (const char* p = kWords[w % std::size(kWords)]; *p && ms.size() < kKeystrokes; ++p) {
      if (!type(*p, true)) {
        std::fprintf(stderr, "no answer for '%c' in \"%s\": box \"%s\", answered %d, open %d, drawn %d\n", *p,
                     kWords[w % std::size(kWords)], entry.get_text().c_str(), answered_at != 0,
                     completion.PopupOpen(), drawn_at > answered_at);
        return 1;
      }
      if (completion.PopupOpen()) ++shown;
    }
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  std::printf("keystroke to popup frame, %zu keystrokes (%zu with rows shown): p50 %.2f ms  p95 %.2f ms  max %.2f ms\n",
              ms.size(), shown, at(0.5), at(0.95), ms.back());
  return 0;
}
