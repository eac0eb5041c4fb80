// Times the completion popup as a user sees it: from a key sent through the
// X server to the first frame of the popup drawn with that keystroke's
// matches, in the real window over a profile from make_profile (100,000
// pages). The page is a fake view: the engine has no part in the address
// box. Prints p50 and p95 over 200 keystrokes, and the answer's part.
//
// Keys come at a typist's pace, one every <gap> ms (default 50: 20 keys a
// second, above the bursts of the fastest typists). With --gap 0 each key
// follows the last frame at once, about 60 a second: the toolkit's frame
// clock then holds each frame until a refresh interval (16.7 ms) after the
// one before, so that figure measures the frame clock's pacing, whatever the
// popup costs. A keystroke whose rows are those already shown draws nothing:
// its answer is the time.
//
//   vellor_bench_completion <profile folder> [--gap MS]
#include <glib.h>
#include <gtkmm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeWebView.h"
#include "TestDisplay.h"
#include "UserInput.h"
#include "history/SqliteHistoryStore.h"
#include "history/rules/Completion.h"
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
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--gap") == 0)) {
    std::fprintf(stderr, "usage: %s <profile folder> [--gap MS]\n", argv[0]);
    return 2;
  }
  const gint64 gap_us = (argc == 4 ? std::atoi(argv[3]) : 50) * 1000LL;
  const std::filesystem::path profile = argv[1];
  vellor::test::StartTestDisplay(/*with_window_manager=*/true);
  gtk_init(nullptr, nullptr);
  Gtk::Main::init_gtkmm_internals();
  vellor::RegisterResources();

  vellor::FileSettingsStore settings(profile / "config");
  vellor::SqliteHistoryStore history(profile / "data" / "vellorplus");
  vellor::test::FakeWebView* view = nullptr;
  vellor::frmBrowser form(settings, vellor::test::MakeFakeViews(view), &history);
  form.Form_Load();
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

  std::vector<double> ms, answer_ms, redrawn_ms;
  std::size_t same = 0;  // answered with the rows already shown
  gint64 last_sent = 0;
  auto type = [&](char c, bool count) {
    // The typist's pace: the main loop runs on until the next key is due.
    if (gap_us > 0 && last_sent)
      vellor::test::RunUntil([&] { return g_get_monotonic_time() >= last_sent + gap_us; });
    const std::vector<vellor::Completion> before = completion.PopupOpen() ? completion.popup.Rows()
                                                                          : std::vector<vellor::Completion>{};
    answered_at = drawn_at = 0;
    const gint64 sent = last_sent = g_get_monotonic_time();
    vellor::test::TypeText(std::string(1, c));
    bool unchanged = false;
    const bool ok = vellor::test::RunUntil(
        [&] {
          // Each keystroke is answered once (the one before was waited for).
          if (!answered_at) return false;
          // Closed, or the rows already shown: the answer is all.
          unchanged = completion.PopupOpen() && completion.popup.Rows() == before;
          return !completion.PopupOpen() || unchanged || drawn_at > answered_at;
        },
        std::chrono::seconds(10));
    if (ok && count) {
      const bool drawn = completion.PopupOpen() && !unchanged;
      if (unchanged) ++same;
      ms.push_back(double((drawn ? drawn_at : answered_at) - sent) / 1000.0);
      if (drawn) redrawn_ms.push_back(ms.back());
      answer_ms.push_back(double(answered_at - sent) / 1000.0);
    }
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
  auto at = [](std::vector<double>& v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
  };
  std::printf("keystroke to popup frame, %zu keystrokes (%zu with rows shown, %zu of them the rows already shown), one every %lld ms: p50 %.2f ms  "
              "p95 %.2f ms  max %.2f ms\n",
              ms.size(), shown, same, static_cast<long long>(gap_us / 1000), at(ms, 0.5), at(ms, 0.95), at(ms, 1.0));
  if (!redrawn_ms.empty())
    std::printf("  the %zu keystrokes that drew new rows: p50 %.2f ms  p95 %.2f ms\n", redrawn_ms.size(),
                at(redrawn_ms, 0.5), at(redrawn_ms, 0.95));
  std::printf("  keystroke to the rows' answer on the main thread: p50 %.2f ms  p95 %.2f ms\n",
              at(answer_ms, 0.5), at(answer_ms, 0.95));
  return 0;
}
