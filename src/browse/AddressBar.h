#pragma once

#include <gtkmm/comboboxtext.h>

#include <cstdint>
#include <optional>
#include <string>

#include "browse/rules/Security.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// The address box: a drop-down list of this run's addresses with a text box
// to type in. It knows whether the text is the user's (edited and not yet
// submitted, or being composed by an input method), so that a page's
// address does not overwrite what the user is typing.
class AddressBar : public Control<Gtk::ComboBoxText> {
 public:
  AddressBar();

  // A key typed in the box, as its character code; Enter (13) comes once
  // the input method has not taken it.
  sigc::signal<void(int16_t&)>& signal_key_press() { return key_press_; }
  // An entry of the list was chosen by the user (not filled from code).
  sigc::signal<void()>& signal_chosen() { return chosen_; }

  // A page's address for the box, without navigating: the list always takes
  // it, the text only while the user is not editing it.
  void ShowAddress(const std::string& text);
  // Whether the box holds text the user changed and has not submitted, or
  // an input method is composing in it.
  bool IsUsers() const;
  // Gives up the user's edit: `current` (the page's address) comes back,
  // selected.
  void Restore(const std::string& current);
  // The text was submitted, or the user navigates elsewhere: the next
  // address shown replaces the edit.
  void Release() { edited_ = false; }

  // The user's unsubmitted text, if the box holds one, for a page that is
  // put aside; Resume gives it back to the box when the page returns.
  std::optional<std::string> Edit() const;
  void Resume(const std::optional<std::string>& edit, const std::string& current);

  // The current page's load, as a bar along the text box (0: none, as when
  // the page has settled).
  void ShowProgress(double fraction);

  // The icon at the start of the text box for how the current page came
  // (none for kNone), with its tooltip.
  void ShowSecurity(SiteSecurity security);
  SiteSecurity Security() const { return security_; }
  // The icon was clicked.
  sigc::signal<void()>& signal_security_clicked() { return security_clicked_; }

 private:
  // Puts the address at the head of the list, selected (which shows it) if
  // `select`.
  void RememberAddress(const std::string& url, bool select);

  bool filling_ = false;
  bool edited_ = false;
  sigc::signal<void(int16_t&)> key_press_;
  sigc::signal<void()> chosen_;
  SiteSecurity security_ = SiteSecurity::kNone;
  sigc::signal<void()> security_clicked_;
};

}  // namespace vellor
