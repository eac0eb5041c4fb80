#pragma once

#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsStore.h"

namespace vellor {

// The favorites editor's save: it runs off the main loop (it may wait for
// another copy's lock) while the editor goes on painting, its buttons off
// and its "saving" label shown. A refused save is said in a message over
// the editor, which stays open with everything typed in it.
class EditorSave {
 public:
  EditorSave(Gtk::Window& editor, std::vector<Gtk::Widget*> buttons, Gtk::Widget& saving_label);

  // Applies the changes as one; `saved` runs once they are written.
  void Start(SettingsStore& store, std::vector<SettingsChange> changes, std::function<void()> saved);
  // Whether a save is still running.
  bool Running() const { return running_; }
  // The message saying why the store refused a save, while it is open.
  Gtk::MessageDialog* ErrorMessage() const { return error_.get(); }
  // The editor closes: its message goes with it.
  void DropMessage() { error_.reset(); }

 private:
  void Ended(const std::optional<std::string>& error);
  void ShowError(const std::string& reason);

  Gtk::Window& editor_;
  std::vector<Gtk::Widget*> buttons_;
  Gtk::Widget& saving_label_;
  std::function<void()> saved_;
  std::unique_ptr<Gtk::MessageDialog> error_;
  bool running_ = false;
};

}  // namespace vellor
