#pragma once

#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/window.h>

#include <vector>

#include "history/rules/Completion.h"

namespace vellor {

// The list of completions under the address box: a popup window of its own
// that never takes the focus, so the keys stay in the box. Each row shows a
// title over its address; favorites are marked ★.
class CompletionPopup : public Gtk::Window {
 public:
  CompletionPopup();
  ~CompletionPopup() override;

  // Shows the rows right under `anchor`, as wide as it; no row selected.
  void Open(Gtk::Widget& anchor, const std::vector<Completion>& rows);
  void Close();
  bool IsOpen() const { return get_visible(); }

  const std::vector<Completion>& Rows() const { return rows_; }
  // The selected row, -1 for none.
  int Selected() const { return selected_; }
  // Down (+1) and Up (-1): the selection moves, from none to the first or
  // last row and back to none past the ends.
  void MoveSelection(int step);
  void RemoveRow(int index);

  // A row was clicked.
  sigc::signal<void(int)>& signal_chosen() { return chosen_; }

  Gtk::ListBox list;

 private:
  // Puts rows_ into the list's rows, which are kept from one answer to the
  // next: new widgets would each look up their style and measure their text
  // again, a good part of a frame on every keystroke.
  void Fill();
  void RemoveRows();
  void Select(int index);

  struct RowWidgets {
    Gtk::ListBoxRow* row;
    Gtk::Label* mark;
    Gtk::Label* title;
    Gtk::Label* url;
  };
  RowWidgets& AddRow();

  std::vector<Completion> rows_;
  std::vector<RowWidgets> widgets_;  // the list's rows, ours; those past rows_ hidden
  int selected_ = -1;
  sigc::signal<void(int)> chosen_;
};

}  // namespace vellor
