#include "browse/engine/Downloads.h"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtkmm.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <list>
#include <optional>

#include "browse/rules/DownloadNames.h"
#include "browse/rules/DownloadPermits.h"
#include "browse/rules/Processes.h"
#include "browse/engine/GHandles.h"
#include "browse/engine/GStrings.h"
#include "browse/engine/OpenFile.h"
#include "ui/WindowPlacing.h"

namespace vellor {
namespace {

// Data key on a context that points to the Impl now listening to it; Watch and the destructor use
// it to tell whether that is still them.
constexpr char kWatchedKey[] = "vellor-downloads-watched";
// Suffix the engine writes under until the download is complete.
constexpr char kPartialSuffix[] = ".wkdownload";

std::string FormatSize(guint64 bytes) { return JapaneseSize(bytes); }

// The engine's network process: a child of ours. The engine says nothing when
// it dies, and touching a download of a dead one crashes the program, so the
// downloads watch it themselves.
pid_t FindNetworkProcess() {
  // A process of the same name under another parent belongs to another program and is passed over.
  // Linux keeps 15 characters of a process name, hence the cut-off spelling. 0 means none was
  // found.
  const pid_t self = getpid();
  for (const ProcessEntry& p : ListProcesses())
    if (p.parent == self && p.name == "WebKitNetworkPr") return p.pid;
  return 0;
}

std::string FileUri(const std::string& path) {
  return Take(g_filename_to_uri(path.c_str(), nullptr, nullptr));
}

std::string PathOfUri(const char* uri) {
  if (!uri) return "";
  return Take(g_filename_from_uri(uri, nullptr, nullptr));
}

std::string DisplayName(const std::string& path) {
  g_autofree gchar* base = g_path_get_basename(path.c_str());
  return Take(g_filename_display_name(base));
}

// Only a broken connection and an unwritable destination get their own text; other errors share
// the last line, and OnFailed puts the engine's message in the tooltip.
std::string FailureText(const GError* error) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK))
    return "失敗: 通信が途中で切れました";
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION))
    return "失敗: 保存先に書き込めませんでした";
  return "失敗: ダウンロードできませんでした";
}

void ShowFolder(Gtk::Window& parent, const std::string& uri) {
  parent.show_uri(uri, GDK_CURRENT_TIME);  // gtk_show_uri_on_window()
}

// A browser window to open beside when no download names one.
Gtk::Window* AnyOtherWindow(const Gtk::Window& window, const Gtk::Window* question) {
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    if (w == &window || w == question || !w->get_visible() || !w->get_realized())
      continue;
    if (w->get_window_type() == Gtk::WINDOW_TOPLEVEL && !w->get_transient_for()) return w;
  }
  return nullptr;
}


// Whether hiding `window` ends the program: no other window of ours shows.
bool LastWindow(const Gtk::Window& window, const Gtk::Window* question) {
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    if (w == &window || w == question || !w->get_visible()) continue;
    if (w->get_window_type() != Gtk::WINDOW_TOPLEVEL) continue;
    if (w->get_transient_for() == &window) continue;
    return false;
  }
  return true;
}

// Watches the engine's network process that the running downloads belong
// to, through a pidfd that is readable once the process has ended.
class NetworkProcessWatch {
 public:
  NetworkProcessWatch() = default;
  NetworkProcessWatch(const NetworkProcessWatch&) = delete;
  NetworkProcessWatch& operator=(const NetworkProcessWatch&) = delete;
  ~NetworkProcessWatch() { Stop(); }

  // Starts watching the process now running, unless the one watched still
  // runs; `gone` runs once it has ended.
  void Watch(std::function<void()> gone) {
    if (source_) return;
    pid_t pid = FindNetworkProcess();
    if (!pid) return;
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;
    fd_ = fd;
    gone_ = std::move(gone);
    source_ = g_unix_fd_add(fd, G_IO_IN, &NetworkProcessWatch::OnEnded, this);
  }

  void Stop() {
    if (source_) g_source_remove(source_);
    source_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // True unless the process watched has ended (or none is watched).
  bool Alive() const {
    if (fd_ < 0) return true;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

 private:
  static gboolean OnEnded(gint, GIOCondition, gpointer data) {
    auto* watch = static_cast<NetworkProcessWatch*>(data);
    // The source ends with this call.
    watch->source_ = 0;
    watch->Stop();
    if (watch->gone_) watch->gone_();
    return G_SOURCE_REMOVE;
  }

  int fd_ = -1;
  guint source_ = 0;
  std::function<void()> gone_;
};

}  // namespace

struct Downloads::Impl {
  struct Item {
    Impl* impl = nullptr;
    WebKitDownload* download = nullptr;  // held until it ends
    DownloadState state = DownloadState::kRunning;
    std::string path;
    std::string own_failure;  // why we stopped it ourselves
    bool asked_for = false;   // the user asked for it: no question
    std::string suggested;    // the server's name, kept while the user decides
    bool orphaned = false;    // its network process died: never touch it again
    std::string uri;
    WebKitWebContext* context = nullptr;  // one of `watched`
    // Weak, so a row left in the list does not keep a closed page alive.
    GWeakRef view{};  // the view whose page started it

    Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ~Item() { g_weak_ref_clear(&view); }

    // Still running, or waiting for the user's answer.
    bool InProgress() const {
      return state == DownloadState::kRunning || state == DownloadState::kAsking;
    }
    // The permits of the view whose page started it, while that view lives.
    DownloadPermits* Permits() {
      g_autoptr(GObject) page = static_cast<GObject*>(g_weak_ref_get(&view));
      if (!page) return nullptr;
      return static_cast<DownloadPermits*>(g_object_get_data(page, kDownloadPermitsKey));
    }
    void RemovePartial() const {
      if (path.empty()) return;
      g_remove((path + kPartialSuffix).c_str());
      // The engine holds the final name with an empty file until it is done.
      GStatBuf st;
      if (g_stat(path.c_str(), &st) == 0 && st.st_size == 0) g_remove(path.c_str());
    }

    Gtk::Grid* row = nullptr;
    Gtk::Label* name = nullptr;
    Gtk::Label* status = nullptr;
    Gtk::ProgressBar* bar = nullptr;
    Gtk::Button* cancel = nullptr;
    Gtk::Button* allow = nullptr;
    Gtk::Button* refuse = nullptr;
    Gtk::Button* open = nullptr;
  };

  std::function<std::string()> folder = &UserDownloadFolder;
  std::function<void(Gtk::Window&, const std::string&)> opener = &ShowFolder;
  // Empty means OpenFile uses the desktop's default program.
  std::function<void(Gtk::Window&, const std::string&)> file_opener;
  std::list<std::unique_ptr<Item>> items;  // the newest first
  // The references keep the contexts, and so each Item's `context`, valid for Allow.
  std::vector<GRef<WebKitWebContext>> watched;

  // The window's own controls.
  struct Controls {
    Gtk::Window window;
    Gtk::Box layout{Gtk::ORIENTATION_VERTICAL};
    Gtk::ScrolledWindow scroller;
    Gtk::Box list{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label empty{"ダウンロードはありません"};
    Gtk::Label message;
    Gtk::ButtonBox buttons{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button open_folder{"フォルダーを開く"};
    Gtk::Button clear{"終わった項目を消去"};
    Gtk::Button refuse_all{"確認待ちをすべて拒否"};
    Gtk::Button close{"閉じる"};
  } ui;
  std::unique_ptr<Gtk::MessageDialog> close_question;

  // Allowed downloads the engine is asked to start again, oldest first.
  std::list<Item*> resuming;

  // The engine's signals of each download; `data` is its Item.
  struct ItemSignals;

  // The network process the running downloads belong to.
  NetworkProcessWatch network;

  Impl() {
    ui.window.set_title("ダウンロード");
    ui.window.set_default_size(480, 320);
    ui.window.set_skip_taskbar_hint(false);
    // A download starting must not take the keyboard from the page.
    ui.window.set_focus_on_map(false);
    ui.window.signal_delete_event().connect([this](GdkEventAny*) {
      RequestClose();
      return true;
    });
    ui.window.signal_key_press_event().connect([this](GdkEventKey* key) {
      if (key->keyval != GDK_KEY_Escape) return false;
      RequestClose();
      return true;
    });

    ui.list.set_border_width(6);
    ui.list.set_spacing(6);
    ui.empty.set_sensitive(false);
    ui.empty.set_margin_top(24);
    ui.list.pack_start(ui.empty, Gtk::PACK_SHRINK);
    ui.scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    ui.scroller.add(ui.list);
    ui.scroller.set_shadow_type(Gtk::SHADOW_IN);

    ui.message.set_xalign(0);
    ui.message.set_line_wrap(true);
    ui.message.set_no_show_all(true);

    ui.buttons.set_layout(Gtk::BUTTONBOX_END);
    ui.buttons.set_spacing(6);
    ui.buttons.pack_start(ui.open_folder);
    ui.buttons.pack_start(ui.clear);
    ui.buttons.pack_start(ui.refuse_all);
    ui.buttons.pack_start(ui.close);
    ui.buttons.set_child_secondary(ui.open_folder);
    ui.open_folder.signal_clicked().connect([this] { OpenFolder(); });
    ui.clear.signal_clicked().connect([this] { ClearEnded(); });
    ui.refuse_all.signal_clicked().connect([this] { RefuseAll(); });
    ui.refuse_all.set_no_show_all(true);
    ui.close.signal_clicked().connect([this] { RequestClose(); });

    ui.layout.set_border_width(8);
    ui.layout.set_spacing(8);
    ui.layout.pack_start(ui.scroller, Gtk::PACK_EXPAND_WIDGET);
    ui.layout.pack_start(ui.message, Gtk::PACK_SHRINK);
    ui.layout.pack_start(ui.buttons, Gtk::PACK_SHRINK);
    ui.window.add(ui.layout);
    ui.layout.show_all();
  }

  ~Impl() {
    for (const GRef<WebKitWebContext>& context : watched) {
      g_signal_handlers_disconnect_by_data(context.get(), this);
      if (g_object_get_data(G_OBJECT(context.get()), kWatchedKey) == this)
        g_object_set_data(G_OBJECT(context.get()), kWatchedKey, nullptr);
    }
    for (auto& item : items) {
      if (!item->download || item->orphaned) continue;
      g_signal_handlers_disconnect_by_data(item->download, item.get());
      g_object_unref(item->download);
    }
    network.Stop();
  }

  void Forget(WebKitWebContext* context) {
    auto it = std::find_if(watched.begin(), watched.end(),
                           [context](const GRef<WebKitWebContext>& c) { return c.get() == context; });
    if (it == watched.end()) return;
    g_signal_handlers_disconnect_by_data(context, this);
    if (g_object_get_data(G_OBJECT(context), kWatchedKey) == this)
      g_object_set_data(G_OBJECT(context), kWatchedKey, nullptr);
    // A question about one of its downloads can no longer be allowed.
    for (auto& item : items)
      if (item->context == context) {
        if (item->state == DownloadState::kAsking) End(*item, DownloadState::kCancelled, "拒否しました", "");
        item->context = nullptr;
      }
    resuming.remove_if([context](Item* item) { return item->context == context; });
    watched.erase(it);
  }

  // Calling it again for the same context changes nothing. From another Impl it cuts the old
  // listener first, so one download is not handled twice.
  void Watch(WebKitWebContext* context) {
    auto* current = static_cast<Impl*>(g_object_get_data(G_OBJECT(context), kWatchedKey));
    if (current == this) return;
    // One Downloads saves a context's downloads: a newer one takes over.
    if (current) g_signal_handlers_disconnect_by_data(context, current);
    g_object_set_data(G_OBJECT(context), kWatchedKey, this);
    watched.push_back(Share(context));
    g_signal_connect(context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext* c, WebKitDownload* download, gpointer data) {
                       static_cast<Impl*>(data)->Track(c, download);
                     }),
                     this);
  }

  void Show(Gtk::Window* owner = nullptr) {
    if (!ui.window.get_visible()) {
      if (!ui.window.get_application()) {
        auto app = Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default());
        if (app) app->add_window(ui.window);  // gtkmm takes it out again on hide
      }
      auto place = PlaceBesideOwner(ui.window, owner ? owner : AnyOtherWindow(ui.window, close_question.get()));
      ui.window.show();
      // A window shown before is placed again by some window managers, by
      // their own rules: once shown, it is moved where it belongs.
      if (place) ui.window.move(place->x, place->y);
    }
    if (auto gdk = ui.window.get_window()) gdk->raise();
  }

  void AddRow(Item& item) {
    auto* row = Gtk::make_managed<Gtk::Grid>();
    row->set_row_spacing(3);
    row->set_column_spacing(8);
    item.name = Gtk::make_managed<Gtk::Label>();
    item.name->set_xalign(0);
    item.name->set_hexpand(true);
    item.name->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    item.name->set_width_chars(20);
    item.bar = Gtk::make_managed<Gtk::ProgressBar>();
    item.bar->set_hexpand(true);
    item.bar->set_valign(Gtk::ALIGN_CENTER);
    item.status = Gtk::make_managed<Gtk::Label>("開始しています…");
    item.status->set_xalign(0);
    item.status->set_ellipsize(Pango::ELLIPSIZE_END);
    item.cancel = Gtk::make_managed<Gtk::Button>("キャンセル");
    item.cancel->set_valign(Gtk::ALIGN_CENTER);
    item.cancel->signal_clicked().connect([this, &item] { Cancel(item); });
    item.allow = Gtk::make_managed<Gtk::Button>("許可");
    item.allow->set_valign(Gtk::ALIGN_CENTER);
    item.allow->signal_clicked().connect([this, &item] { Allow(item); });
    item.refuse = Gtk::make_managed<Gtk::Button>("拒否");
    item.refuse->set_valign(Gtk::ALIGN_CENTER);
    item.refuse->signal_clicked().connect([this, &item] { Refuse(item); });
    item.open = Gtk::make_managed<Gtk::Button>("開く");
    item.open->set_valign(Gtk::ALIGN_CENTER);
    item.open->signal_clicked().connect([this, &item] { OpenFile(item); });
    row->attach(*item.name, 0, 0);
    row->attach(*item.bar, 0, 1);
    row->attach(*item.status, 0, 2);
    row->attach(*item.cancel, 1, 0, 1, 3);
    row->attach(*item.allow, 2, 0, 1, 3);
    row->attach(*item.refuse, 3, 0, 1, 3);
    row->attach(*item.open, 4, 0, 1, 3);
    row->attach(*Gtk::make_managed<Gtk::Separator>(), 0, 3, 5, 1);
    row->show_all();
    item.allow->hide();
    item.refuse->hide();
    item.open->hide();
    item.row = row;
    ui.list.pack_start(*row, Gtk::PACK_SHRINK);
    ui.list.reorder_child(*row, 0);
    ui.empty.hide();
  }

  void SetPath(Item& item, std::string path) {
    item.path = std::move(path);
    std::string shown = DisplayName(item.path);
    item.name->set_text(shown);
    item.name->set_tooltip_text(item.path);
  }

  void End(Item& item, DownloadState state, const std::string& status, const std::string& detail) {
    if (!item.InProgress()) return;
    item.state = state;
    item.status->set_text(status);
    if (!detail.empty()) item.status->set_tooltip_text("詳細: " + detail);
    if (state == DownloadState::kFinished) {
      item.bar->set_fraction(1.0);
      item.open->show();
    }
    item.cancel->hide();
    item.allow->hide();
    item.refuse->hide();
    ShowRefuseAll();
  }

  // A download the page started by itself: nothing is written until the
  // user says yes. The engine's download is given up at once, so the page's
  // connections are free meanwhile (a page with hundreds of them would
  // otherwise stall); a yes asks the engine for the address again.
  void Ask(Item& item) {
    item.state = DownloadState::kAsking;
    item.name->set_text(SanitizeDownloadName(item.suggested));
    item.status->set_text("このページが自動で始めたダウンロードです。保存しますか？");
    item.cancel->hide();
    item.allow->show();
    item.refuse->show();
    ShowRefuseAll();
    WebKitDownload* download = item.download;
    item.download = nullptr;
    g_signal_handlers_disconnect_by_data(download, &item);
    if (network.Alive()) {
      webkit_download_cancel(download);
      g_object_unref(download);
    }
  }

  void Allow(Item& item) {
    if (item.state != DownloadState::kAsking) return;
    item.state = DownloadState::kRunning;
    item.allow->hide();
    item.refuse->hide();
    item.cancel->show();
    item.status->set_text("開始しています…");
    ShowRefuseAll();
    // Queued before the request, so Track finds the item by its address whenever the engine
    // reports the new download. The pointer stays good because ClearEnded leaves running items.
    resuming.push_back(&item);
    webkit_web_context_download_uri(item.context, item.uri.c_str());
  }

  void Refuse(Item& item) {
    if (item.state != DownloadState::kAsking) return;
    // There is no engine download to cancel: Ask has let it go already.
    End(item, DownloadState::kCancelled, "拒否しました", "");
  }

  // Refuses every question, and what their pages start by themselves later.
  void RefuseAll() {
    for (auto& item : items) {
      if (item->state != DownloadState::kAsking) continue;
      if (DownloadPermits* permits = item->Permits()) permits->RefuseRest();
      Refuse(*item);
    }
  }

  void ShowRefuseAll() {
    int asking = 0;
    for (auto& item : items) asking += item->state == DownloadState::kAsking;
    ui.refuse_all.set_visible(asking > 1);
  }

  void Cancel(Item& item) {
    if (!item.download || item.orphaned) return;
    if (!network.Alive()) return NetworkGone();
    webkit_download_cancel(item.download);
  }

  // Every download still under way died with the process: each says so and
  // leaves no partial file behind. Their objects are never touched again.
  void NetworkGone() {
    network.Stop();
    for (auto& item : items) {
      if (!item->InProgress() || !item->download) continue;
      End(*item, DownloadState::kFailed, "失敗: ダウンロードの処理が異常終了しました", "");
      g_signal_handlers_disconnect_by_data(item->download, item.get());
      item->orphaned = true;
      item->RemovePartial();
    }
  }

  // --- closing the window --------------------------------------------------

  void RequestClose() {
    int running = 0;
    for (auto& item : items) running += item->state == DownloadState::kRunning;
    if (running == 0 || !LastWindow(ui.window, close_question.get())) {
      ui.window.hide();  // downloads go on while another window keeps the program
      return;
    }
    if (close_question) {
      close_question->present();
      return;
    }
    close_question = std::make_unique<Gtk::MessageDialog>(
        ui.window, "ダウンロードが終わっていません", false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE,
        true);
    close_question->set_title("ダウンロード");
    close_question->set_secondary_text("このウィンドウを閉じると、ダウンロード中の " +
                                       std::to_string(running) + " 件は中止されます。");
    close_question->add_button("ダウンロードを続ける", Gtk::RESPONSE_CANCEL);
    close_question->add_button("中止して閉じる", Gtk::RESPONSE_ACCEPT);
    close_question->set_default_response(Gtk::RESPONSE_CANCEL);
    close_question->signal_response().connect([this](int response) {
      close_question->hide();
      // Not from inside the question's own signal.
      Glib::signal_idle().connect_once([this] { close_question.reset(); });
      if (response != Gtk::RESPONSE_ACCEPT) return;
      for (auto& item : items) {
        if (item->state == DownloadState::kAsking) Refuse(*item);
        else if (item->state == DownloadState::kRunning) Cancel(*item);
      }
      ui.window.hide();
    });
    close_question->show();
  }

  // A download the engine started: a new row, or one the user allowed.
  void Track(WebKitWebContext* context, WebKitDownload* download);

  // Names chosen for downloads still under way count as taken: their files
  // may not exist yet.
  bool Taken(const std::string& path) const {
    // The first a.zip may be chosen but not yet on disk when a second one asks; the list below
    // makes that name count as taken all the same.
    if (PathExists(path) || PathExists(path + kPartialSuffix)) return true;
    for (auto& item : items)
      if (item->state == DownloadState::kRunning && item->path == path) return true;
    return false;
  }

  // Chooses the file and lets the engine start writing. The folder is asked for anew each time, so
  // a changed setting applies to the next download.
  void Decide(Item& item) {
    WebKitDownload* download = item.download;
    Impl& impl = *this;
    std::string folder = impl.folder();
    // A folder that cannot be made fails the download with the engine's
    // own "cannot write" error below.
    g_mkdir_with_parents(folder.c_str(), 0755);
    std::optional<std::string> path =
        UniqueDownloadPath(folder, SanitizeDownloadName(item.suggested),
                           [&impl](const std::string& p) { return impl.Taken(p); });
    if (!path) {
      // Set before the cancel, so OnFailed shows this reason rather than 中止.
      item.own_failure = "失敗: 同じ名前のファイルが多すぎます";
      webkit_download_cancel(download);
      return;
    }
    impl.SetPath(item, *path);
    // A file that turns up under this name after the check makes the download fail instead of
    // being replaced.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, FileUri(*path).c_str());
  }

  void OpenFolder() {
    std::string folder_path;
    for (auto& item : items) {
      if (!item->path.empty()) {
        folder_path = Take(g_path_get_dirname(item->path.c_str()));
        break;
      }
    }
    if (folder_path.empty()) folder_path = folder();
    ui.message.hide();
    try {
      opener(ui.window, FileUri(folder_path));
    } catch (const Glib::Error& e) {
      ui.message.set_text("フォルダーを開けませんでした: " + e.what());
      ui.message.show();
    }
  }

  // 開く: the finished file in the desktop's program for it.
  void OpenFile(Item& item) {
    if (item.state != DownloadState::kFinished || item.path.empty()) return;
    ui.message.hide();
    if (file_opener) {
      file_opener(ui.window, FileUri(item.path));
      return;
    }
    OpenWithDefaultProgram(ui.window, item.path, [this](const std::string& why) {
      ui.message.set_text("ファイルを開けませんでした: " + why);
      ui.message.show();
    });
  }

  void ClearEnded() {
    for (auto it = items.begin(); it != items.end();) {
      // A refused one may still hear from the engine once: it stays until then.
      if ((*it)->InProgress() || ((*it)->download && !(*it)->orphaned)) {
        ++it;
        continue;
      }
      delete (*it)->row;  // takes it out of the list
      it = items.erase(it);
    }
    if (items.empty()) ui.empty.show();
  }
};

struct Downloads::Impl::ItemSignals {
  static gboolean OnDecideDestination(WebKitDownload*, gchar* suggested, gpointer data) {
    auto& item = *static_cast<Item*>(data);
    item.suggested = Str(suggested);
    // Held without a destination, the engine writes nothing meanwhile.
    if (!item.asked_for)
      item.impl->Ask(item);
    else
      item.impl->Decide(item);
    // TRUE says the choice is ours, so the engine does not fall back on its own.
    return TRUE;
  }

  static void OnCreatedDestination(WebKitDownload*, gchar* destination, gpointer data) {
    auto& item = *static_cast<Item*>(data);
    std::string path = PathOfUri(destination);
    // The engine's word on the file counts; an address that gives no path leaves the chosen one in
    // place.
    if (!path.empty() && path != item.path) item.impl->SetPath(item, path);
  }

  static void OnProgress(WebKitDownload* download, Item& item) {
    // A late report must not overwrite the final text of an ended row.
    if (item.state != DownloadState::kRunning) return;
    guint64 received = webkit_download_get_received_data_length(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
    std::string text = "ダウンロード中… " + FormatSize(received);
    // Without a length from the server there is no fraction to show, so the bar only moves to and
    // fro.
    if (total > 0) {
      text += " / " + FormatSize(total);
      item.bar->set_fraction(webkit_download_get_estimated_progress(download));
    } else {
      item.bar->pulse();
    }
    item.status->set_text(text);
  }

  static void OnFailed(WebKitDownload*, GError* error, gpointer data) {
    auto& item = *static_cast<Item*>(data);
    // Our own reason comes first: the engine reports our cancel as the user's.
    if (!item.own_failure.empty())
      item.impl->End(item, DownloadState::kFailed, item.own_failure, "");
    else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                             WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
      item.impl->End(item, DownloadState::kCancelled, "中止", "");
    else
      item.impl->End(item, DownloadState::kFailed, FailureText(error), Str(error->message));
  }

  static void OnFinished(WebKitDownload* download, gpointer data) {
    auto& item = *static_cast<Item*>(data);
    // Also comes after a failure; End then changes nothing and the call just releases the
    // download. The handlers go before the reference, because the item may be cleared from now on.
    item.impl->End(item, DownloadState::kFinished,
                   "完了（" + FormatSize(webkit_download_get_received_data_length(download)) + "）",
                   "");
    g_signal_handlers_disconnect_by_data(download, &item);
    g_object_unref(item.download);
    item.download = nullptr;
  }
};

void Downloads::Impl::Track(WebKitWebContext* context, WebKitDownload* download) {
  std::string uri = Str(webkit_uri_request_get_uri(webkit_download_get_request(download)));
  network.Watch([this] { NetworkGone(); });
  Item* resumed = nullptr;
  for (auto it = resuming.begin(); it != resuming.end(); ++it) {
    if ((*it)->uri != uri) continue;
    resumed = *it;
    resuming.erase(it);
    break;
  }
  if (!resumed) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto* permits = view ? static_cast<DownloadPermits*>(
                               g_object_get_data(G_OBJECT(view), kDownloadPermitsKey))
                         : nullptr;
    bool asked_for = permits && permits->Take(uri);
    if (!asked_for && permits && permits->Refusing()) {
      // The user refused this page's downloads already: no more questions.
      if (network.Alive()) webkit_download_cancel(download);
      return;
    }
    auto item = std::make_unique<Item>();
    item->impl = this;
    item->uri = uri;
    item->context = context;
    item->asked_for = asked_for;
    g_weak_ref_set(&item->view, view);
    resumed = item.get();
    items.push_front(std::move(item));
    AddRow(*resumed);
    resumed->name->set_text(uri);
    resumed->name->set_tooltip_text(uri);
  } else {
    resumed->asked_for = true;  // the user's 許可
  }
  Item& it = *resumed;
  it.download = WEBKIT_DOWNLOAD(g_object_ref(download));
  g_signal_connect(download, "decide-destination", G_CALLBACK(&ItemSignals::OnDecideDestination), &it);
  g_signal_connect(download, "created-destination", G_CALLBACK(&ItemSignals::OnCreatedDestination),
                   &it);
  g_signal_connect(download, "received-data",
                   G_CALLBACK(+[](WebKitDownload* d, guint64, gpointer data) {
                     ItemSignals::OnProgress(d, *static_cast<Item*>(data));
                   }),
                   &it);
  g_signal_connect(download, "notify::estimated-progress",
                   G_CALLBACK(+[](WebKitDownload* d, GParamSpec*, gpointer data) {
                     ItemSignals::OnProgress(d, *static_cast<Item*>(data));
                   }),
                   &it);
  g_signal_connect(download, "failed", G_CALLBACK(&ItemSignals::OnFailed), &it);
  g_signal_connect(download, "finished", G_CALLBACK(&ItemSignals::OnFinished), &it);
  WebKitWebView* page = webkit_download_get_web_view(download);
  GtkWidget* top = page ? gtk_widget_get_toplevel(GTK_WIDGET(page)) : nullptr;
  Gtk::Window* owner = nullptr;
  if (top && GTK_IS_WINDOW(top) && gtk_widget_is_toplevel(top))
    owner = Glib::wrap(GTK_WINDOW(top));
  Show(owner);
}

Downloads::Downloads() = default;
Downloads::~Downloads() = default;

Downloads::Impl& Downloads::impl() const {
  // Built on first use, by reading calls such as Rows() too, so a Downloads object alone creates
  // no widgets.
  if (!impl_) impl_ = std::make_unique<Impl>();
  return *impl_;
}

void Downloads::Watch(WebKitWebContext* context) { impl().Watch(context); }

void Downloads::Forget(WebKitWebContext* context) {
  if (impl_) impl_->Forget(context);
}

void Downloads::SetFolder(std::function<std::string()> folder) {
  impl().folder = std::move(folder);
}

void Downloads::SetFolderOpener(
    std::function<void(Gtk::Window& parent, const std::string& uri)> opener) {
  impl().opener = std::move(opener);
}

void Downloads::SetFileOpener(
    std::function<void(Gtk::Window& parent, const std::string& uri)> opener) {
  impl().file_opener = std::move(opener);
}

void Downloads::Show() { impl().Show(); }

Gtk::Window& Downloads::Window() { return impl().ui.window; }

// Reads the texts and button states back from the widgets, newest first, so it reports what the
// window shows.
std::vector<DownloadRow> Downloads::Rows() const {
  std::vector<DownloadRow> rows;
  for (auto& item : impl().items) {
    rows.push_back({item->name->get_text(), item->path, item->status->get_text(),
                    item->bar->get_fraction(), item->state, item->cancel->get_visible(),
                    item->allow->get_visible(), item->open->get_visible()});
  }
  return rows;
}

// Null while no question is open.
Gtk::MessageDialog* Downloads::CloseQuestion() const { return impl().close_question.get(); }

}  // namespace vellor
