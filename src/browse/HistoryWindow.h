#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace vellor {

// The window "履歴": the visits, newest first, under a heading per day
// (今日, 昨日, then dates), each with its time, title and address. The
// search box filters as the user types. Enter or a double click opens a
// visit, a middle click opens it in a new tab; Delete removes the selected
// visits.
class HistoryWindow : public Gtk::Window {
 public:
  // Opens an address, in a new tab if asked (where the window has tabs).
  using Open = std::function<void(const std::string& url, bool new_tab)>;
  HistoryWindow(HistoryStore& history, Open open);
  ~HistoryWindow() override;

  // Lists the visits again for what the search box holds.
  void Refresh();
  // The visits listed now, in order.
  const std::vector<HistoryRow>& Listed() const { return listed_; }
  // The headings listed now, in order.
  std::vector<std::string> Headings() const;
  // Each time a new list is shown.
  sigc::signal<void()>& signal_listed() { return listed_signal_; }
  // Removes the selected visits from the history and the list.
  void DeleteSelected();

  Gtk::Entry txtSearch;
  Gtk::TreeView lstHistory;

  // How many visits one list holds at most.
  static constexpr int kListLimit = 2000;

 private:
  struct Columns : Gtk::TreeModelColumnRecord {
    Columns() {
      add(time);
      add(title);
      add(url);
      add(visit_id);
    }
    Gtk::TreeModelColumn<Glib::ustring> time, title, url;
    Gtk::TreeModelColumn<gint64> visit_id;  // 0 for a heading
  };

  void Show(std::vector<HistoryRow> rows);
  void OpenRow(const Gtk::TreeModel::Path& path, bool new_tab);
  bool OnKey(GdkEventKey* event);
  bool OnButton(GdkEventButton* event);

  HistoryStore& history_;
  Open open_;
  Columns columns_;
  Glib::RefPtr<Gtk::TreeStore> model_;
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::ScrolledWindow scroll_;
  std::vector<HistoryRow> listed_;
  std::uint64_t seq_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  sigc::signal<void()> listed_signal_;
};

}  // namespace vellor
