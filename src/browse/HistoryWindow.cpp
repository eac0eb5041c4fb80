/*
 * Shows the store's visits as a two-level tree, a heading per day with that day's visits under it,
 * and opens or deletes them. Each change of the search box, and each finished deletion, runs
 * Refresh, which asks the store; the answer reaches Show, which fills listed_ and the tree
 * together. A visit_id of 0 marks a heading, and both opening and deleting branch on it. Answers
 * can come late, so seq_ drops lists that a newer request has overtaken and alive_ those that
 * arrive after the window is gone.
 */
#include "browse/HistoryWindow.h"

#include <gdk/gdkkeysyms.h>
#include <glib.h>

#include <limits>

#include "history/rules/Completion.h"
#include "history/rules/HistoryDays.h"
#include "ui/Guarded.h"

namespace vellor {
namespace {

// The local zone's offset from UTC now, in microseconds.
std::int64_t UtcOffsetNow() {
  GDateTime* now = g_date_time_new_now_local();
  // In a zone nine hours ahead this is 32,400,000,000. Without a local time it is 0, and the list
  // then reads in UTC.
  const std::int64_t offset = now ? g_date_time_get_utc_offset(now) : 0;
  if (now) g_date_time_unref(now);
  return offset;
}

}  // namespace

HistoryWindow::HistoryWindow(HistoryStore& history, Open open) : history_(history), open_(std::move(open)) {
  set_title("履歴");
  set_default_size(720, 520);
  model_ = Gtk::TreeStore::create(columns_);
  lstHistory.set_model(model_);
  lstHistory.append_column("時刻", columns_.time);
  lstHistory.append_column("タイトル", columns_.title);
  lstHistory.append_column("アドレス", columns_.url);
  // Columns 1 and 2 are title and address; they share the spare width and cut long text with an
  // ellipsis, while the time column keeps its own size.
  for (int i = 1; i <= 2; ++i) {
    Gtk::TreeViewColumn* column = lstHistory.get_column(i);
    column->set_resizable(true);
    column->set_expand(true);
    if (auto* cell = dynamic_cast<Gtk::CellRendererText*>(column->get_first_cell())) {
      cell->property_ellipsize() = Pango::ELLIPSIZE_END;
    }
  }
  lstHistory.get_column(1)->set_fixed_width(280);
  lstHistory.get_column(1)->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
  lstHistory.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
  // Typing in the list would otherwise open GTK's own search popup beside txtSearch.
  lstHistory.set_enable_search(false);
  if (auto accessible = txtSearch.get_accessible()) accessible->set_name("履歴を検索");
  txtSearch.set_placeholder_text("履歴を検索");
  txtSearch.set_icon_from_icon_name("edit-find-symbolic");

  scroll_.add(lstHistory);
  scroll_.set_shadow_type(Gtk::SHADOW_IN);
  box_.set_border_width(8);
  box_.pack_start(txtSearch, Gtk::PACK_SHRINK);
  box_.pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);
  add(box_);

  txtSearch.signal_changed().connect(sigc::mem_fun(*this, &HistoryWindow::Refresh));
  // Enter in the search box opens the first visit listed.
  txtSearch.signal_activate().connect([this] {
    // The front of listed_ is the first visit row, because Show adds rows in that same order.
    if (!listed_.empty()) open_(listed_.front().url, false);
  });
  // Down in the search box goes to the first visit listed, not to its
  // day's heading, so that Enter then opens it.
  txtSearch.signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        // Leaves out Caps Lock and Num Lock, which would otherwise make a plain Down look
        // modified.
        const auto mods = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
        if ((event->keyval != GDK_KEY_Down && event->keyval != GDK_KEY_KP_Down) || mods != 0) return false;
        if (listed_.empty()) return false;
        // First child of the first heading. It exists whenever listed_ is not empty, since Show
        // puts a heading before the first visit.
        const Gtk::TreeModel::Path first("0:0");
        lstHistory.grab_focus();
        lstHistory.set_cursor(first);
        lstHistory.get_selection()->unselect_all();
        lstHistory.get_selection()->select(first);
        // The handler runs before the entry's own, so true keeps Down from being handled a second
        // time there.
        return true;
      },
      false);
  lstHistory.signal_row_activated().connect(
      [this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) { OpenRow(path, false); });
  lstHistory.signal_key_press_event().connect(sigc::mem_fun(*this, &HistoryWindow::OnKey), false);
  lstHistory.signal_button_press_event().connect(sigc::mem_fun(*this, &HistoryWindow::OnButton), false);
  box_.show_all();
}

// Pending list and delete answers hold copies of this flag and test it before they touch the
// window.
HistoryWindow::~HistoryWindow() { *alive_ = false; }

void HistoryWindow::Refresh() {
  // Typing "ab" sends request 1 for "a" and 2 for "ab". If answer 1 comes after that, seq_ is
  // already 2 and the answer is dropped, so an old search cannot replace a newer one.
  const std::uint64_t seq = ++seq_;
  Guarded([&] {
    history_.ListVisits(SearchWords(txtSearch.get_text().raw()), std::numeric_limits<std::int64_t>::max(),
                        kListLimit, [this, alive = alive_, seq](std::vector<HistoryRow> rows) {
                          // Only the list for what the box holds now.
                          if (*alive && seq == seq_) Show(std::move(rows));
                        });
  });
}

// A new heading starts whenever the day's text differs from the row before, so rows must come
// sorted by time; mixed rows would repeat a day. Two visits today and one yesterday give the paths
// 0:0, 0:1 and 1:0.
void HistoryWindow::Show(std::vector<HistoryRow> rows) {
  listed_ = std::move(rows);
  model_->clear();
  // Read once for the whole list, so that midnight passing during the loop cannot change what
  // counts as today.
  const std::int64_t now = g_get_real_time(), offset = UtcOffsetNow();
  std::string heading;
  Gtk::TreeModel::iterator day;
  for (const HistoryRow& row : listed_) {
    std::string h = HistoryDayHeading(row.time_us, now, offset);
    if (!day || h != heading) {
      heading = h;
      day = model_->append();
      (*day)[columns_.title] = heading;
      (*day)[columns_.visit_id] = 0;
    }
    auto it = model_->append(day->children());
    (*it)[columns_.time] = HistoryTimeOfDay(row.time_us, offset);
    (*it)[columns_.title] = row.title.empty() ? row.url : row.title;
    (*it)[columns_.url] = row.url;
    (*it)[columns_.visit_id] = row.visit_id;
  }
  // Rows just added start folded, which would leave only the headings in sight.
  lstHistory.expand_all();
  // Sent last, when listed_ and the tree agree.
  listed_signal_.emit();
}

std::vector<std::string> HistoryWindow::Headings() const {
  // The model's own children are the top level only, so visits are not included.
  std::vector<std::string> out;
  for (const auto& row : model_->children()) out.push_back(Glib::ustring(row[columns_.title]).raw());
  return out;
}

void HistoryWindow::OpenRow(const Gtk::TreeModel::Path& path, bool new_tab) {
  auto it = model_->get_iter(path);
  if (!it) return;
  if ((*it)[columns_.visit_id] == 0) {
    // A heading folds and unfolds.
    if (lstHistory.row_expanded(path))
      lstHistory.collapse_row(path);
    else
      lstHistory.expand_row(path, false);
    return;
  }
  // Copied out first, so nothing here depends on the row once open_ runs.
  const std::string url = Glib::ustring((*it)[columns_.url]).raw();
  Guarded([&] { open_(url, new_tab); });
}

// Gathers the ids of the selected rows and hands them to the store; the rows stay in sight until
// it answers and Refresh runs. A heading adds only the children it has in the tree, so during a
// search the day's visits that do not match are kept.
void HistoryWindow::DeleteSelected() {
  std::vector<std::int64_t> ids;
  for (const Gtk::TreeModel::Path& path : lstHistory.get_selection()->get_selected_rows()) {
    auto it = model_->get_iter(path);
    if (!it) continue;
    if (gint64 id = (*it)[columns_.visit_id]; id != 0) {
      ids.push_back(id);
    } else {
      // A selected heading stands for its whole day.
      for (const auto& child : it->children()) ids.push_back(child[columns_.visit_id]);
    }
  }
  // Without a selection the store is not asked and the list is not rebuilt.
  if (ids.empty()) return;
  Guarded([&] {
    history_.DeleteVisits(ids, [this, alive = alive_] {
      if (*alive) Refresh();
    });
  });
}

// Connected to the list alone, so Delete in the search box still edits its text. With Ctrl, Alt or
// Shift held, the key is passed on.
bool HistoryWindow::OnKey(GdkEventKey* event) {
  const auto mods = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  if ((event->keyval == GDK_KEY_Delete || event->keyval == GDK_KEY_KP_Delete) && mods == 0) {
    DeleteSelected();
    return true;
  }
  return false;
}

bool HistoryWindow::OnButton(GdkEventButton* event) {
  // GDK reports a double click with an extra event of another type; the type test keeps that one
  // from opening the visit once more.
  if (event->type != GDK_BUTTON_PRESS || event->button != 2) return false;
  Gtk::TreeModel::Path path;
  Gtk::TreeViewColumn* column = nullptr;
  int cell_x = 0, cell_y = 0;
  if (!lstHistory.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path, column, cell_x,
                                  cell_y))
    return false;
  // On a heading this folds or unfolds the day, as a double click does.
  OpenRow(path, true);
  return true;
}

}  // namespace vellor
