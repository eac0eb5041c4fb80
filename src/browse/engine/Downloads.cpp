#include "browse/engine/Downloads.h"

#include <glib/gstdio.h>
#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <list>

#include "browse/DownloadNames.h"
#include "browse/engine/GStrings.h"

namespace vellor {
namespace {

constexpr char kWatchedKey[] = "vellor-downloads-watched";
// Suffix the engine writes under until the download is complete.
constexpr char kPartialSuffix[] = ".wkdownload";

std::string FormatSize(guint64 bytes) { return Take(g_format_size(bytes)); }

std::string FileUri(const std::string& path) {
  return Take(g_filename_to_uri(path.c_str(), nullptr, nullptr));
}

std::string PathOfUri(const char* uri) {
  if (!uri) return "";
  return Take(g_filename_from_uri(uri, nullptr, nullptr));
}

std::string DisplayName(const std::string& path) {
  gchar* base = g_path_get_basename(path.c_str());
  std::string shown = Take(g_filename_display_name(base));
  g_free(base);
  return shown;
}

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

}  // namespace

struct Downloads::Impl {
  struct Item {
    Impl* impl = nullptr;
    WebKitDownload* download = nullptr;  // held until it ends
    DownloadState state = DownloadState::kRunning;
    std::string path;
    std::string own_failure;  // why we stopped it ourselves

    Gtk::Grid* row = nullptr;
    Gtk::Label* name = nullptr;
    Gtk::Label* status = nullptr;
    Gtk::ProgressBar* bar = nullptr;
    Gtk::Button* cancel = nullptr;
  };

  std::function<std::string()> folder = &UserDownloadFolder;
  std::function<void(Gtk::Window&, const std::string&)> opener = &ShowFolder;
  std::list<std::unique_ptr<Item>> items;  // the newest first
  std::vector<WebKitWebContext*> watched;  // held

  Gtk::Window window;
  Gtk::Box layout{Gtk::ORIENTATION_VERTICAL};
  Gtk::ScrolledWindow scroller;
  Gtk::Box list{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label empty{"ダウンロードはありません"};
  Gtk::Label message;
  Gtk::ButtonBox buttons{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button open_folder{"フォルダーを開く"};
  Gtk::Button clear{"終わった項目を消去"};
  Gtk::Button close{"閉じる"};

  Impl() {
    window.set_title("ダウンロード");
    window.set_default_size(480, 320);
    window.set_skip_taskbar_hint(false);
    // A download starting must not take the keyboard from the page.
    window.set_focus_on_map(false);
    window.signal_delete_event().connect([this](GdkEventAny*) {
      window.hide();  // downloads go on
      return true;
    });
    window.signal_key_press_event().connect([this](GdkEventKey* key) {
      if (key->keyval != GDK_KEY_Escape) return false;
      window.hide();
      return true;
    });

    list.set_border_width(6);
    list.set_spacing(6);
    empty.set_sensitive(false);
    empty.set_margin_top(24);
    list.pack_start(empty, Gtk::PACK_SHRINK);
    scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller.add(list);
    scroller.set_shadow_type(Gtk::SHADOW_IN);

    message.set_xalign(0);
    message.set_line_wrap(true);
    message.set_no_show_all(true);

    buttons.set_layout(Gtk::BUTTONBOX_END);
    buttons.set_spacing(6);
    buttons.pack_start(open_folder);
    buttons.pack_start(clear);
    buttons.pack_start(close);
    buttons.set_child_secondary(open_folder);
    open_folder.signal_clicked().connect([this] { OpenFolder(); });
    clear.signal_clicked().connect([this] { ClearEnded(); });
    close.signal_clicked().connect([this] { window.hide(); });

    layout.set_border_width(8);
    layout.set_spacing(8);
    layout.pack_start(scroller, Gtk::PACK_EXPAND_WIDGET);
    layout.pack_start(message, Gtk::PACK_SHRINK);
    layout.pack_start(buttons, Gtk::PACK_SHRINK);
    window.add(layout);
    layout.show_all();
  }

  ~Impl() {
    for (WebKitWebContext* context : watched) {
      g_signal_handlers_disconnect_by_data(context, this);
      if (g_object_get_data(G_OBJECT(context), kWatchedKey) == this)
        g_object_set_data(G_OBJECT(context), kWatchedKey, nullptr);
      g_object_unref(context);
    }
    for (auto& item : items) {
      if (!item->download) continue;
      g_signal_handlers_disconnect_by_data(item->download, item.get());
      g_object_unref(item->download);
    }
  }

  void Watch(WebKitWebContext* context) {
    auto* current = static_cast<Impl*>(g_object_get_data(G_OBJECT(context), kWatchedKey));
    if (current == this) return;
    // One Downloads saves a context's downloads: a newer one takes over.
    if (current) g_signal_handlers_disconnect_by_data(context, current);
    g_object_set_data(G_OBJECT(context), kWatchedKey, this);
    watched.push_back(WEBKIT_WEB_CONTEXT(g_object_ref(context)));
    g_signal_connect(context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
                       static_cast<Impl*>(data)->Track(download);
                     }),
                     this);
  }

  void Show() {
    if (!window.get_visible()) {
      if (!window.get_application()) {
        auto app = Glib::RefPtr<Gtk::Application>::cast_dynamic(Gio::Application::get_default());
        if (app) app->add_window(window);  // gtkmm takes it out again on hide
      }
      window.show();
    }
    if (auto gdk = window.get_window()) gdk->raise();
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
    item.cancel->signal_clicked().connect([&item] {
      if (item.download) webkit_download_cancel(item.download);
    });
    row->attach(*item.name, 0, 0);
    row->attach(*item.bar, 0, 1);
    row->attach(*item.status, 0, 2);
    row->attach(*item.cancel, 1, 0, 1, 3);
    row->attach(*Gtk::make_managed<Gtk::Separator>(), 0, 3, 2, 1);
    row->show_all();
    item.row = row;
    list.pack_start(*row, Gtk::PACK_SHRINK);
    list.reorder_child(*row, 0);
    empty.hide();
  }

  void SetPath(Item& item, std::string path) {
    item.path = std::move(path);
    std::string shown = DisplayName(item.path);
    item.name->set_text(shown);
    item.name->set_tooltip_text(item.path);
  }

  void End(Item& item, DownloadState state, const std::string& status, const std::string& detail) {
    if (item.state != DownloadState::kRunning) return;
    item.state = state;
    item.status->set_text(status);
    if (!detail.empty()) item.status->set_tooltip_text("詳細: " + detail);
    if (state == DownloadState::kFinished) item.bar->set_fraction(1.0);
    item.cancel->hide();
  }

  void Track(WebKitDownload* download) {
    auto item = std::make_unique<Item>();
    item->impl = this;
    item->download = WEBKIT_DOWNLOAD(g_object_ref(download));
    Item& it = *item;
    items.push_front(std::move(item));
    AddRow(it);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    it.name->set_text(Str(uri));
    it.name->set_tooltip_text(Str(uri));
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Impl::OnDecideDestination), &it);
    g_signal_connect(download, "created-destination", G_CALLBACK(&Impl::OnCreatedDestination),
                     &it);
    g_signal_connect(download, "received-data",
                     G_CALLBACK(+[](WebKitDownload* d, guint64, gpointer data) {
                       OnProgress(d, *static_cast<Item*>(data));
                     }),
                     &it);
    g_signal_connect(download, "notify::estimated-progress",
                     G_CALLBACK(+[](WebKitDownload* d, GParamSpec*, gpointer data) {
                       OnProgress(d, *static_cast<Item*>(data));
                     }),
                     &it);
    g_signal_connect(download, "failed", G_CALLBACK(&Impl::OnFailed), &it);
    g_signal_connect(download, "finished", G_CALLBACK(&Impl::OnFinished), &it);
    Show();
  }

  // Names chosen for downloads still under way count as taken: their files
  // may not exist yet.
  bool Taken(const std::string& path) const {
    if (PathExists(path) || PathExists(path + kPartialSuffix)) return true;
    for (auto& item : items)
      if (item->state == DownloadState::kRunning && item->path == path) return true;
    return false;
  }

  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& item = *static_cast<Item*>(data);
    Impl& impl = *item.impl;
    std::string folder = impl.folder();
    // A folder that cannot be made fails the download with the engine's
    // own "cannot write" error below.
    g_mkdir_with_parents(folder.c_str(), 0755);
    std::optional<std::string> path =
        UniqueDownloadPath(folder, SanitizeDownloadName(Str(suggested)),
                           [&impl](const std::string& p) { return impl.Taken(p); });
    if (!path) {
      item.own_failure = "失敗: 同じ名前のファイルが多すぎます";
      webkit_download_cancel(download);
      return TRUE;
    }
    impl.SetPath(item, *path);
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, FileUri(*path).c_str());
    return TRUE;
  }

  static void OnCreatedDestination(WebKitDownload*, gchar* destination, gpointer data) {
    auto& item = *static_cast<Item*>(data);
    std::string path = PathOfUri(destination);
    if (!path.empty() && path != item.path) item.impl->SetPath(item, path);
  }

  static void OnProgress(WebKitDownload* download, Item& item) {
    if (item.state != DownloadState::kRunning) return;
    guint64 received = webkit_download_get_received_data_length(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
    std::string text = "ダウンロード中… " + FormatSize(received);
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
    item.impl->End(item, DownloadState::kFinished,
                   "完了（" + FormatSize(webkit_download_get_received_data_length(download)) + "）",
                   "");
    g_signal_handlers_disconnect_by_data(download, &item);
    g_object_unref(item.download);
    item.download = nullptr;
  }

  void OpenFolder() {
    std::string folder_path;
    for (auto& item : items) {
      if (!item->path.empty()) {
        gchar* dir = g_path_get_dirname(item->path.c_str());
        folder_path = dir;
        g_free(dir);
        break;
      }
    }
    if (folder_path.empty()) folder_path = folder();
    message.hide();
    try {
      opener(window, FileUri(folder_path));
    } catch (const Glib::Error& e) {
      message.set_text("フォルダーを開けませんでした: " + e.what());
      message.show();
    }
  }

  void ClearEnded() {
    for (auto it = items.begin(); it != items.end();) {
      if ((*it)->state == DownloadState::kRunning) {
        ++it;
        continue;
      }
      delete (*it)->row;  // takes it out of the list
      it = items.erase(it);
    }
    if (items.empty()) empty.show();
  }
};

Downloads::Downloads() = default;
Downloads::~Downloads() = default;

Downloads::Impl& Downloads::impl() const {
  if (!impl_) impl_ = std::make_unique<Impl>();
  return *impl_;
}

void Downloads::Watch(WebKitWebContext* context) { impl().Watch(context); }

void Downloads::SetFolder(std::function<std::string()> folder) {
  impl().folder = std::move(folder);
}

void Downloads::SetFolderOpener(
    std::function<void(Gtk::Window& parent, const std::string& uri)> opener) {
  impl().opener = std::move(opener);
}

void Downloads::Show() { impl().Show(); }

Gtk::Window& Downloads::Window() { return impl().window; }

std::vector<DownloadRow> Downloads::Rows() const {
  std::vector<DownloadRow> rows;
  for (auto& item : impl().items) {
    rows.push_back({item->name->get_text(), item->path, item->status->get_text(),
                    item->bar->get_fraction(), item->state, item->cancel->get_visible()});
  }
  return rows;
}

}  // namespace vellor
