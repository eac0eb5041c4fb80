/*
 * Shows what is known about a page's connection in one dialog per window. The dialog hangs on its
 * parent window as data under kDialogKey: Show looks there first and creates one only if none is
 * found, then refills and presents it. It is deleted either after the user closes it or along with
 * the window's data.
 */
#include "browse/SiteInfo.h"

#include <glibmm/main.h>

namespace vellor {
namespace {

constexpr char kDialogKey[] = "vellor-site-info";

std::string DetailsFor(SiteSecurity security, const std::optional<CertificateFacts>& certificate) {
  switch (security) {
    case SiteSecurity::kProgram:
      return "Vellor+ に組み込まれたページです。";
    case SiteSecurity::kInsecure:
      return "このサイトとやり取りする内容は、途中で読まれたり書き換えられたりするおそれがあります。";
    case SiteSecurity::kSecure:
    case SiteSecurity::kCertificateProblem:
      // Certificate facts win when present. Without them a secure page gets no lines below the
      // heading, and a certificate problem gets a fixed sentence.
      if (certificate) return CertificateText(*certificate);
      return security == SiteSecurity::kSecure
                 ? std::string()
                 : "このサイトの証明書は信頼できないため、ページを開きませんでした。";
    case SiteSecurity::kNone:
      break;
  }
  return "このページの接続については何もわかりません。";
}

std::string HeadingFor(SiteSecurity security) {
  std::string heading = SecurityTooltip(security);
  return heading.empty() ? "サイトの情報" : heading;
}

}  // namespace

SiteInfo::SiteInfo(Gtk::Window& parent)
    : Gtk::MessageDialog(parent, "", false, Gtk::MESSAGE_INFO, Gtk::BUTTONS_NONE, false) {
  set_title("サイトの情報");
  // In Japanese whatever the locale.
  add_button("閉じる", Gtk::RESPONSE_CLOSE);
  signal_response().connect([this](int) {
    hide();
    // steal_data drops the entry without running its delete function, so the idle call below is
    // the only delete. Find returns null from here on, and a new dialog can open at once.
    if (auto* owner = get_transient_for()) owner->steal_data(kDialogKey);
    // Not from inside its own handler.
    Glib::signal_idle().connect_once([this] { delete this; });
  });
}

SiteInfo* SiteInfo::Find(Gtk::Window& parent) {
  return static_cast<SiteInfo*>(parent.get_data(kDialogKey));
}

SiteInfo& SiteInfo::Show(Gtk::Window& parent, SiteSecurity security,
                         const std::optional<CertificateFacts>& certificate) {
  SiteInfo* dialog = Find(parent);
  if (!dialog) {
    dialog = new SiteInfo(parent);
    // The function deletes a dialog that is still open when the window is destroyed.
    parent.set_data(kDialogKey, dialog, [](void* d) { delete static_cast<SiteInfo*>(d); });
  }
  dialog->Fill(security, certificate);
  dialog->present();
  return *dialog;
}

void SiteInfo::Fill(SiteSecurity security, const std::optional<CertificateFacts>& certificate) {
  details_ = DetailsFor(security, certificate);
  set_message(HeadingFor(security));
  set_secondary_text(details_);
}

}  // namespace vellor
