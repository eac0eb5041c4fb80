#pragma once

#include <gtkmm/infobar.h>
#include <gtkmm/label.h>

#include <string>

namespace vellor {

// Told at the top of a page when it tried to open a pop-up nobody clicked
// for: 開く opens the last one blocked after all.
class PopupNotice : public Gtk::InfoBar {
 public:
  PopupNotice();

  // A pop-up for `address` was blocked ("" for a blank one).
  void Blocked(const std::string& address);
  const std::string& Address() const { return address_; }
  // 開く: the page to open beside the one that asked.
  sigc::signal<void(const std::string&)>& signal_open() { return open_; }

  static constexpr char kText[] = "ポップアップをブロックしました";

 private:
  Gtk::Label label_;
  std::string address_;
  sigc::signal<void(const std::string&)> open_;
};

}  // namespace vellor
