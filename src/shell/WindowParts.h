#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "history/HistoryStore.h"
#include "settings/SettingsStore.h"
#include "ui/NoticeBar.h"

namespace vellor {

class frmBrowser;

// A private window keeps nothing of its browsing: its pages' views come
// from a memory-only engine session (its factory's business), it writes no
// history and reads none (the address box completes from the favorites
// alone), remembers no site's permission and does not save its place.
enum class WindowKind { kOrdinary, kPrivate };

// What kind of window it is, and how it asks the program for another one.
struct WindowKindPart {
  explicit WindowKindPart(WindowKind kind);

  bool IsPrivate() const { return kind == WindowKind::kPrivate; }

  const WindowKind kind;
  // What a private window's address box completes from.
  const std::unique_ptr<HistoryStore> no_history;
  // Ctrl+N: set by start-up, which owns the program's windows.
  std::function<void(frmBrowser&)> OpenWindow;
  // Ctrl+Shift+N, the same for a private window.
  std::function<void(frmBrowser&)> OpenPrivateWindow;
};

// The window's title, also kept as the current page's.
class WindowCaption {
 public:
  explicit WindowCaption(frmBrowser& window) : window_(window) {}

  // Writing the same text again is skipped, so polling does not make the
  // window system redraw the title bar.
  void Set(const std::string& caption);
  // The window title for the page's title, with this window's suffix.
  std::string For(const std::string& page_title) const;

 private:
  frmBrowser& window_;
};

// Opening tabs from the keyboard and the favorites menu.
class TabCommands {
 public:
  explicit TabCommands(frmBrowser& window) : window_(window) {}

  // Ctrl+T: a page at the home page, shown, the focus in the address box.
  void NewTab();
  // A favorite clicked with the middle button: in a new tab, shown.
  void OpenFavorite(int16_t Index);

 private:
  frmBrowser& window_;
};

// Over the top of the page, under the address strip: what the settings
// store has to say about a damaged or unreadable file.
class SettingsNoticeBar : public NoticeBar {
 public:
  explicit SettingsNoticeBar(SettingsStore& store) : store_(store) {}

  // Shows the store's latest notice, if any; each thing is said once.
  void ShowStoreNotice();

 private:
  SettingsStore& store_;
};

}  // namespace vellor
