/*
 * Hands the favorites changes to the shared background saver and keeps the editor's buttons off
 * until the result arrives. Start leads to Ended, which either runs the caller's callback or opens
 * an error message, with the buttons on again for another try.
 */
#include "favorites/EditorSave.h"

#include <glibmm/main.h>

#include "favorites/rules/Favorites.h"
#include "settings/BackgroundSaves.h"

namespace vellor {

EditorSave::EditorSave(Gtk::Window& editor, std::vector<Gtk::Widget*> buttons, Gtk::Widget& saving_label)
    : editor_(editor), buttons_(std::move(buttons)), saving_label_(saving_label) {}

void EditorSave::Start(SettingsStore& store, std::vector<SettingsChange> changes, std::function<void()> saved) {
  if (running_) return;
  running_ = true;
  saved_ = std::move(saved);
  for (Gtk::Widget* button : buttons_) button->set_sensitive(false);
  saving_label_.show();
  // The callback holds a bare `this`, so the editor must outlive the save; Dialog ignores close
  // requests while Running() is true.
  BackgroundSaves::Shared().Apply(store, kFavoritesWriteApplication, std::move(changes),
                                  [this](const std::optional<std::string>& error) { Ended(error); });
}

void EditorSave::Ended(const std::optional<std::string>& error) {
  running_ = false;
  saving_label_.hide();
  for (Gtk::Widget* button : buttons_) button->set_sensitive(true);
  if (error) {
    ShowError(*error);
    return;
  }
  // Dialog's callback closes the editor but leaves its deletion to an idle call, so this object
  // still exists when the callback returns.
  if (saved_) saved_();
}

void EditorSave::ShowError(const std::string& reason) {
  error_ = std::make_unique<Gtk::MessageDialog>(
      editor_, "お気に入りを保存できませんでした。", /*use_markup=*/false, Gtk::MESSAGE_ERROR,
      Gtk::BUTTONS_OK, /*modal=*/true);
  error_->set_secondary_text("理由: " + reason);
  error_->set_title("お気に入り登録");
  error_->signal_response().connect([this](int) {
    error_->hide();
    // Not from inside the message's own signal.
    Glib::signal_idle().connect_once([this] { error_.reset(); });
  });
  error_->show();
}

}  // namespace vellor
