#pragma once

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "favorites/EditorSave.h"
#include "settings/SettingsStore.h"
#include "ui/CloseOnlyFrame.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// The favorites editor: a name and a URL for each of the ten slots. It is
// modeless, has no owner and may outlive the main window.
class Dialog : public Gtk::Window {
 public:
  explicit Dialog(SettingsStore& store);
  ~Dialog() override;

  void Form_Load();
  void Command1_Click();
  void CancelButton_Click();
  void Form_Unload(int16_t& Cancel);

  // Emitted by Form_Unload, while the window still exists.
  sigc::signal<void()>& signal_unload() { return unload_; }

  // The message shown when the store refused a save, while it is open.
  Gtk::MessageDialog* SaveErrorMessage() const { return save_.ErrorMessage(); }

  Control<Gtk::Label> Label1;
  Control<Gtk::Label> Label2;
  // Label3 to Label12: the slot labels "0." to "9.".
  std::array<Control<Gtk::Label>, 10> SlotLabels;
  std::array<Control<Gtk::Entry>, 10> faname;
  std::array<Control<Gtk::Entry>, 10> faurl;
  Control<Gtk::Button> Command1;
  Control<Gtk::Button> CancelButton;
  // Shown while OK's save runs (it may wait for another copy's lock).
  Control<Gtk::Label> lblSaving;

  // Whether OK's save is still running.
  bool Saving() const { return save_.Running(); }

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  void on_realize() override;
  void on_show() override;

 private:
  void Close();

  SettingsStore& store_;
  ClientArea client_;
  CloseOnlyFrame frame_;
  std::vector<Gtk::Widget*> tab_order_;
  // OK's save, off the main loop.
  EditorSave save_;
  sigc::signal<void()> unload_;
  bool closing_ = false;
};

}  // namespace vellor
