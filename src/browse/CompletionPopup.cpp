#include "browse/CompletionPopup.h"

#include <gtkmm/box.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>

#include <algorithm>

#include "ui/Trace.h"

namespace vellor {
namespace {

// Under a narrow box the rows still show a useful part of their text.
constexpr int kMinWidth = 360;

}  // namespace

CompletionPopup::CompletionPopup() : Gtk::Window(Gtk::WINDOW_POPUP) {
  set_type_hint(Gdk::WINDOW_TYPE_HINT_COMBO);
  set_resizable(false);
  auto* frame = Gtk::make_managed<Gtk::Frame>();
  frame->set_shadow_type(Gtk::SHADOW_OUT);
  frame->add(list);
  add(*frame);
  list.set_selection_mode(Gtk::SELECTION_SINGLE);
  list.set_activate_on_single_click(true);
  list.set_can_focus(false);
  list.signal_row_activated().connect([this](Gtk::ListBoxRow* row) { chosen_.emit(row->get_index()); });
  if (TraceOn())
    list.signal_draw().connect(
        [](const Cairo::RefPtr<Cairo::Context>&) {
          TraceMark("draw completions");
          return false;
        },
        false);
  frame->show_all();
}

CompletionPopup::~CompletionPopup() { RemoveRows(); }

void CompletionPopup::RemoveRows() {
  for (RowWidgets& w : widgets_) {
    list.remove(*w.row);
    delete w.row;
  }
  widgets_.clear();
}

CompletionPopup::RowWidgets& CompletionPopup::AddRow() {
  auto* row = new Gtk::ListBoxRow();
  row->set_can_focus(false);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  line->set_border_width(2);
  auto* mark = Gtk::make_managed<Gtk::Label>();
  mark->set_size_request(16, -1);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* title = Gtk::make_managed<Gtk::Label>();
  auto* url = Gtk::make_managed<Gtk::Label>();
  for (Gtk::Label* label : {title, url}) {
    label->set_xalign(0);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    // The popup's width is the box's, not the longest title's.
    label->set_max_width_chars(1);
    label->set_single_line_mode(true);
    texts->pack_start(*label, Gtk::PACK_SHRINK);
  }
  url->get_style_context()->add_class("dim-label");
  line->pack_start(*mark, Gtk::PACK_SHRINK);
  line->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  row->add(*line);
  line->show_all();
  list.append(*row);
  widgets_.push_back({row, mark, title, url});
  return widgets_.back();
}

void CompletionPopup::Fill() {
  // A text that stays is not set again: that would throw its measurements away.
  auto set = [](Gtk::Label* label, const std::string& text) {
    if (label->get_text().raw() != text) label->set_text(text);
  };
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    RowWidgets& w = i < widgets_.size() ? widgets_[i] : AddRow();
    const Completion& c = rows_[i];
    set(w.mark, c.favorite ? "★" : "");
    set(w.title, c.title.empty() ? c.url : c.title);
    set(w.url, c.url);
    w.row->show();
  }
  for (std::size_t i = rows_.size(); i < widgets_.size(); ++i) widgets_[i].row->hide();
}

void CompletionPopup::Open(Gtk::Widget& anchor, const std::vector<Completion>& rows) {
  rows_ = rows;
  Fill();
  // Clears the old index before the early return below, as it may lie past the end of the new
  // rows.
  Select(-1);
  auto* top = dynamic_cast<Gtk::Window*>(anchor.get_toplevel());
  if (!top || !top->get_window()) return;
  int x = 0, y = 0, ox = 0, oy = 0;
  anchor.translate_coordinates(*top, 0, 0, x, y);
  top->get_window()->get_origin(ox, oy);
  if (get_transient_for() != top) set_transient_for(*top);
  set_size_request(std::max(anchor.get_allocated_width(), kMinWidth), -1);
  resize(1, 1);  // as tall as the rows need, no taller
  // Window origin plus the anchor's offset in it, one anchor height lower: origin (100, 50),
  // offset (40, 30) and height 28 give (140, 108).
  move(ox + x, oy + y + anchor.get_allocated_height());
  show();
  Select(-1);
}

// rows_ is kept, so IsOpen(), not Rows(), tells whether the list is showing.
void CompletionPopup::Close() {
  hide();
  Select(-1);
}

// The list only shows the selection: showing the window could select a row
// of its own accord.
void CompletionPopup::Select(int index) {
  selected_ = index;
  if (index < 0) {
    list.unselect_all();
    return;
  }
  if (Gtk::ListBoxRow* row = list.get_row_at_index(index)) list.select_row(*row);
}

void CompletionPopup::MoveSelection(int step) {
  const int count = static_cast<int>(rows_.size());
  if (count == 0) return;
  // Positions: -1 (none), 0 .. count-1, in a ring.
  int next = Selected() + step;
  if (next >= count) next = -1;
  if (next < -1) next = count - 1;
  Select(next);
}

void CompletionPopup::RemoveRow(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  rows_.erase(rows_.begin() + index);
  Fill();
  if (rows_.empty()) {
    Close();
    return;
  }
  // The row that moved up into the gap is selected, or the new last one: removing row 2 of three
  // selects row 1.
  Select(std::min(index, static_cast<int>(rows_.size()) - 1));
  resize(1, 1);
}

}  // namespace vellor
