#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace Gtk {
class MessageDialog;
class Window;
}

namespace vellor {

// kAsking: a download the page started by itself waits for the user's 許可.
enum class DownloadState { kAsking, kRunning, kFinished, kFailed, kCancelled };

// A view's DownloadPermits, set as data on its WebKitWebView: the downloads
// of a view without one all ask.
inline constexpr char kDownloadPermitsKey[] = "vellor-download-permits";

// One line of the downloads window, read from its widgets.
struct DownloadRow {
  std::string name;    // the file name shown
  std::string path;    // where the file is saved ("" until that is decided)
  std::string status;  // progress, "完了（…）", "失敗: …" or "中止"
  double fraction = 0;  // the progress bar
  DownloadState state = DownloadState::kRunning;
  bool can_cancel = false;  // the キャンセル button is shown
  bool can_allow = false;   // the 許可 and 拒否 buttons are shown
  bool can_open = false;    // the 開く button is shown
};

// Saves the engine's downloads in the download folder, each under a name of
// its own that never replaces an existing file, and never opens them unless
// the user clicks a finished one's 開く. A
// download the user did not ask for (see DownloadPermits) writes nothing
// until the user allows it in its row. A
// modeless window "ダウンロード" shows each one's progress and how it ended;
// each new download brings it up, beside the browser window it came from. While the window shows it belongs to the
// running Gtk::Application, if any, so closing the browser window does not
// cut running downloads short. The program makes one and hands it to its
// views; it may be made before GTK starts, as it builds its window on first
// use.
class Downloads {
 public:
  Downloads();
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Saves the downloads of `context` from now on; further calls for the same
  // context do nothing. A context's downloads go to one Downloads: the one
  // that watched it last.
  void Watch(WebKitWebContext* context);
  // Lets go of a context that is going away: questions about its downloads
  // end as refused.
  void Forget(WebKitWebContext* context);

  // Where the next downloads go, asked for each one. By default
  // UserDownloadFolder(). The folder is made if missing.
  void SetFolder(std::function<std::string()> folder);
  // How "フォルダーを開く" shows a folder (a file: URI). By default
  // gtk_show_uri_on_window().
  void SetFolderOpener(std::function<void(Gtk::Window& parent, const std::string& uri)> opener);

  // How 開く opens a finished file (a file: URI). By default
  // OpenWithDefaultProgram().
  void SetFileOpener(std::function<void(Gtk::Window& parent, const std::string& uri)> opener);

  void Show();
  Gtk::Window& Window();
  // Top to bottom: the newest first.
  std::vector<DownloadRow> Rows() const;
  // The question closing the window asks while that would cut downloads
  // short, while it shows.
  Gtk::MessageDialog* CloseQuestion() const;

 private:
  struct Impl;
  Impl& impl() const;
  mutable std::unique_ptr<Impl> impl_;
};

}  // namespace vellor
