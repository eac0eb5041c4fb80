#pragma once

#include <sigc++/connection.h>
#include <sigc++/trackable.h>

#include <memory>
#include <vector>

#include "history/SessionStore.h"

namespace vellor {

class Module1;
class Page;
class frmBrowser;

// What the bar over the page says after a run that did not end normally.
inline constexpr char kLastRunEndedBadly[] = "前回は正しく終了しませんでした。";
inline constexpr char kRestoreTabs[] = "タブを復元";

// Keeps the program's windows (not private ones) in the session store: each
// change (a tab opened, closed, moved, navigated or retitled, another tab
// shown, a window opened or closed) only marks the session as changed, and
// the windows are read once per kCollectDelayMs, so a navigation costs the
// UI thread next to nothing. After a run that did not end normally it offers
// that run's tabs back on a bar over the first window's page.
class SessionKeeper : public sigc::trackable {
 public:
  // How long a change waits for more before the windows are read.
  static constexpr unsigned kCollectDelayMs = 400;

  SessionKeeper(Module1& module, SessionStore& store);
  ~SessionKeeper();
  SessionKeeper(const SessionKeeper&) = delete;
  SessionKeeper& operator=(const SessionKeeper&) = delete;

  // A window opened. For the first, once its first page has settled, the
  // last run is read and from then on the windows are saved; nothing of
  // this touches the way to the first page.
  void Watch(frmBrowser& form);
  // The window is about to go (it was closed): it is no longer read.
  void Unwatch(const frmBrowser& form);
  // The program ends normally: what is open is saved and marked clean.
  // Later changes are not saved.
  void Ended();

  // The windows as they are now.
  Session Collect() const;
  // Opens the saved windows: the first one's tabs go into the first window
  // (in place of its start page while that is all it has shown), the others
  // into new windows placed as Ctrl+N places them.
  void Restore(const Session& saved);

  // The last run has been read (and its tabs offered, if there are any).
  bool PreviousRead() const { return saving_; }
  // A change waits to be read.
  bool ReadPending() const { return collect_.connected(); }
  // The bar that offers the last run's tabs, while it is up.
  bool OfferShown() const { return offered_; }

 private:
  struct Watched;
  void Changed();
  void Collected();
  void StartSaving();
  void ReadPrevious();
  void WatchPage(Page& page);
  bool Untouched(const Watched& watched) const;
  void Offer(PreviousRun run);
  void Forget();

  Module1& module_;
  SessionStore& store_;
  std::vector<std::unique_ptr<Watched>> windows_;
  bool previous_asked_ = false;
  bool saving_ = false;  // the last run has been read
  bool dirty_ = false;
  bool ended_ = false;
  bool offered_ = false;
  Session last_;
  sigc::connection collect_;
  // False once the keeper is gone, for the store's late answers.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vellor
