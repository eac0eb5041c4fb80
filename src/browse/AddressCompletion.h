#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/AddressBar.h"
#include "browse/CompletionPopup.h"
#include "history/HistoryStore.h"

namespace vellor {

// Completion as the user types in the address box: the popup of matches
// from the favorites and the history, and a typed host completed inline
// with the added part selected. Only committed text is matched: while an
// input method composes, nothing completes or moves.
class AddressCompletion {
 public:
  struct Hooks {
    // The favorites as the menu has them.
    std::function<std::vector<FavoriteEntry>()> favorites;
    // Opens what the box holds, by the road Enter takes.
    std::function<void()> submit;
  };

  AddressCompletion(AddressBar& box, HistoryStore& history, Hooks hooks);
  ~AddressCompletion();
  AddressCompletion(const AddressCompletion&) = delete;
  AddressCompletion& operator=(const AddressCompletion&) = delete;

  // Asks the history for the hosts the user typed (again after each typed
  // visit), for inline completion. Nothing completes before the first call:
  // the history is not to be opened before the first page's title.
  void LoadTypedHosts();

  bool PopupOpen() const { return popup.IsOpen(); }
  // After each answer for the text the box holds has been put in the
  // popup (or closed it), for timing the popup.
  sigc::signal<void()>& signal_answered() { return answered_; }
  void ClosePopup() { popup.Close(); }

  CompletionPopup popup;

 private:
  bool OnKey(GdkEventKey* event);
  void OnChanged();
  void Query(const std::string& text);
  void Autofill(const std::string& text);
  // Puts text in the box without it counting as typed here.
  void SetText(const std::string& text);
  void Choose(int index);

  AddressBar& box_;
  HistoryStore& history_;
  Hooks hooks_;
  std::vector<std::string> hosts_;
  std::string typed_;  // the user's own text, without what autofill added
  std::uint64_t seq_ = 0;
  std::uint64_t changes_ = 0;  // the user's changes of the text so far
  bool setting_ = false;
  bool ready_ = false;
  bool deleting_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<sigc::connection> connections_;
  sigc::signal<void()> answered_;
};

}  // namespace vellor
