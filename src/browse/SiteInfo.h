#pragma once

#include <gtkmm/messagedialog.h>

#include <optional>

#include "browse/rules/Security.h"

namespace vellor {

// What a click on the address box's icon shows: how the page came and, for
// one that came over a checked connection, whom its certificate was issued
// to, by whom and until when. It closes itself; one at a time per window.
class SiteInfo : public Gtk::MessageDialog {
 public:
  // Opens (or brings forward, with new text) the window's dialog.
  static SiteInfo& Show(Gtk::Window& parent, SiteSecurity security,
                        const std::optional<CertificateFacts>& certificate);
  // The window's dialog, if one is open.
  static SiteInfo* Find(Gtk::Window& parent);

  // The lines below the heading.
  std::string Details() const { return details_; }

 private:
  explicit SiteInfo(Gtk::Window& parent);
  void Fill(SiteSecurity security, const std::optional<CertificateFacts>& certificate);

  std::string details_;
};

}  // namespace vellor
