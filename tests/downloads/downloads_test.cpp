// Links for new windows, pop-ups, downloads and the downloads window with the
// real engine; pages come from loopback servers. One view serves all tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "EngineProbe.h"
#include "Folders.h"
#include "TestDisplay.h"
#include "TlsServer.h"
#include "UserInput.h"
#include "browse/rules/DownloadNames.h"
#include "browse/engine/Downloads.h"
#include "browse/rules/ErrorPages.h"
#include "browse/rules/WindowPlacement.h"
#include "browse/engine/WebKitView.h"

namespace vellor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ReadAll;
using test::Reply;
using test::RunUntil;

// A link fills the whole page, so a click anywhere is on it.
Reply Page(const std::string& title, const std::string& body = "") {
  // Tests click at a fixed point, (200, 200), without asking where the link was laid out, so the
  // anchor has to cover the viewport. Two links on one page would lie on top of each other and
  // only the upper one could be clicked.
  return test::Page(title, body, "<style>a{display:block;position:fixed;inset:0}</style>");
}

// An empty disposition leaves the header out altogether rather than sending it blank, so the
// engine has only the content type to go by, as with /data.bin.
Reply File(const std::string& body, const std::string& type, const std::string& disposition) {
  Reply r;
  r.body = body;
  r.headers = {{"Content-Type", type}};
  if (!disposition.empty()) r.headers.push_back({"Content-Disposition", disposition});
  return r;
}

// The folder must exist, because directory_iterator throws on a missing one. The download folder
// is not made during set-up, so callers that may run before any download check for it first.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Searches depth first and tests a widget before its children, so with several matches the first
// in the tree wins. Returns nullptr when nothing matches; the widget still belongs to its window.
template <typename T>
T* FindWidget(Gtk::Widget& root, const std::function<bool(T&)>& match) {
  if (auto* w = dynamic_cast<T*>(&root); w && match(*w)) return w;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children())
      if (T* found = FindWidget<T>(*child, match)) return found;
  }
  return nullptr;
}

// Several rows can carry the same label, and the first visible button in the tree is the one
// returned. get_visible() reads the button's own flag, so a button inside a hidden parent still
// counts. The pointer is good only as long as the window keeps that widget.
Gtk::Button* ButtonLabelled(const std::string& label) {
  return FindWidget<Gtk::Button>(test::TestDownloads().Window(), [&](Gtk::Button& b) {
    return b.get_label() == label && b.get_visible();
  });
}

// Answers every request on 127.0.0.1 with the headers and the first bytes of
// a long file, then sends nothing more: a download that stays under way.
class StallingServer {
 public:
  // Listens on a free port chosen by the system. Connections are accepted from the GLib main loop,
  // so nothing is answered unless the test runs the loop, as RunUntil does.
  StallingServer() {
    service_ = g_socket_service_new();
    GError* error = nullptr;
    // Port 0 means failure, and only then is error set and readable.
    port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_), nullptr, &error);
    if (!port_) throw std::runtime_error(error->message);
    g_signal_connect(service_, "incoming", G_CALLBACK(&StallingServer::OnIncoming), this);
    g_socket_service_start(service_);
  }
  // No new connection may arrive once teardown starts, so the service stops first. The handler
  // holds a raw this and is disconnected before the object goes. Giving up the held references
  // lets the stalled connections close, so a download still running at this point loses its
  // server.
  ~StallingServer() {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_signal_handlers_disconnect_by_data(service_, this);
    for (GSocketConnection* c : connections_) g_object_unref(c);
    g_object_unref(service_);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  // Static because GObject calls it as a plain C function; the server itself comes back through
  // data, as passed to g_signal_connect.
  static gboolean OnIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                             gpointer data) {
    auto* self = static_cast<StallingServer*>(data);
    // The service lets go of the connection once the signal has been handled. Without this extra
    // reference it would close, and the download would break off instead of stalling.
    self->connections_.push_back(G_SOCKET_CONNECTION(g_object_ref(connection)));
    // Promises 10,000,000 body bytes and sends 1,000, so the client keeps waiting for the other
    // 9,999,000.
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"stalled.bin\"\r\n"
        "Content-Length: 10000000\r\n\r\n" + std::string(1000, 's');
    // This write blocks the main loop, which is acceptable only because head is little more than a
    // kilobyte and fits in the socket's buffer. A much longer body could wait for a reader that
    // needs the same loop.
    g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)),
                              head.data(), head.size(), nullptr, nullptr, nullptr);
    // TRUE ends the signal's emission, so no other handler sees the connection.
    return TRUE;
  }

  GSocketService* service_ = nullptr;
  uint16_t port_ = 0;
  // Each entry carries a reference taken in OnIncoming and released in the destructor.
  std::vector<GSocketConnection*> connections_;
};

// The view, the server, the download list and the folder are shared by every case, so rows and
// files from one case can still be there in the next. Cases therefore compare with a count taken
// beforehand, or clear what they are about to read, and put back the settings and window geometry
// they change.
class DownloadsTest : public test::EngineViewTest {
 protected:
  // The engine suite starts first, since the routes below are added to its server. Both openers
  // are replaced by ones that only record the URI, so no outside program starts and the cases can
  // check exactly what would have been opened.
  static void SetUpTestSuite() {
    StartEngineSuite();
    root_ = test::FreshFolder();
    folder_ = root_ / "保存先";  // made by the first download
    // The folder is read when the callback runs, not when it is set. Its name is not ASCII, so
    // saved paths and file URIs are tried with characters that need encoding.
    test::TestDownloads().SetFolder([] { return folder_.string(); });
    test::TestDownloads().SetFolderOpener(
        [](Gtk::Window&, const std::string& uri) { opened_.push_back(uri); });
    test::TestDownloads().SetFileOpener(
        [](Gtk::Window&, const std::string& uri) { opened_files_.push_back(uri); });

    server_->Route("/target", Page("目的のページ"));
    // Only the two pop-up pages below lead here, so a single hit means that a blocked window was
    // opened after all.
    server_->Route("/never", Page("開いてはいけないページ"));
    server_->Route("/blank-link", Page("リンク", "<a href=\"/target\" target=\"_blank\">開く</a>"));
    server_->Route("/open-on-click",
                   Page("リンク", "<a href=\"#\" onclick=\"window.open('/target'); "
                                  "return false\">開く</a>"));
    // After their try, the pages tell the server.
    server_->Route("/timer-popup",
                   Page("タイマー", "<script>setTimeout(() => { window.open('/never'); "
                                   "fetch('/tried'); }, 50)</script>"));
    server_->Route("/script-click",
                   Page("スクリプト",
                        "<a id=\"l\" href=\"/never\" target=\"_blank\">x</a>"
                        "<script>setTimeout(() => { document.getElementById('l').click(); "
                        "fetch('/tried'); }, 50)</script>"));
    // Carries no content; its hit count tells a test that the page's script has got past its
    // attempt to open a window.
    server_->Route("/tried", Reply{});
  }

  static void TearDownTestSuite() { EndEngineSuite(); }

  static std::string PageText() { return Eval("document.body.innerText"); }

  // Navigates to a download and waits for its row to end; the view is
  // never left busy by it.
  static DownloadRow Download(const std::string& path, Reply reply) {
    // Routing again under the same path lets one case serve different replies in turn, as the
    // /hostile loop does.
    server_->Route(path, std::move(reply));
    // Counted before navigating, so that a row added at any moment afterwards is noticed.
    size_t before = test::TestDownloads().Rows().size();
    view_->Navigate(server_->Url(path));
    bool ended = RunUntil(
        [&] {
          auto rows = test::TestDownloads().Rows();
          // The newest row is at the front. Without the size check, a finished row from an earlier
          // download would end the wait at once. A row that asks for permission also counts as
          // ended here, so callers must check the state they expect.
          return rows.size() > before && rows.front().state != DownloadState::kRunning;
        },
        10s);
    EXPECT_TRUE(ended) << path;
    EXPECT_TRUE(Settle()) << path;
    auto rows = test::TestDownloads().Rows();
    // If no row was added, an empty one is returned instead of an older download's, which could
    // otherwise pass the caller's checks.
    return rows.size() > before ? rows.front() : DownloadRow{};
  }

  // root_ is the suite's own fresh folder and folder_ the download folder inside it. opened_
  // collects the URIs of folders and opened_files_ those of files, so a mix-up between the two
  // buttons shows.
  static inline fs::path root_;
  static inline fs::path folder_;
  static inline std::vector<std::string> opened_;
  static inline std::vector<std::string> opened_files_;
};

// Covers a target="_blank" link and a window.open() from a click handler. Both must end as an
// ordinary navigation of the same view, with the earlier page still reachable through Back.
TEST_F(DownloadsTest, ClickedLinksForNewWindowsOpenInThisView) {
  for (const char* page : {"/blank-link", "/open-on-click"}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(Load(server_->Url(page)));
    test::ClickThroughGtk(view_->Widget(), 200, 200);
    EXPECT_TRUE(RunUntil([] { return view_->LocationURL() == server_->Url("/target"); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view_->LocationName(), "目的のページ");
    EXPECT_TRUE(webkit_web_view_can_go_back(Engine()));
  }
}

TEST_F(DownloadsTest, PopUpsNobodyClickedForAreBlocked) {
  WebKitSettings* settings = webkit_web_view_get_settings(Engine());
  // The engine itself stops most of them; the view must stop them even where
  // the engine lets script open windows.
  for (bool engine_allows : {false, true}) {
    // This changes the shared view's settings, which is why they are set back after the loops.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, engine_allows);
    for (const char* page : {"/timer-popup", "/script-click"}) {
      SCOPED_TRACE(std::string(page) + (engine_allows ? " (engine allows)" : ""));
      // Read before loading, because the page's 50 ms timer may fire while Load is still waiting.
      const int tried = server_->Hits("/tried");
      ASSERT_TRUE(Load(server_->Url(page)));
      // The fetch follows the pop-up attempt in the same timer callback, so a new hit proves that
      // the attempt was made. Checking earlier would pass simply because nothing had happened yet.
      ASSERT_TRUE(RunUntil([&] { return server_->Hits("/tried") > tried; }));
      EXPECT_TRUE(Settle());
      EXPECT_FALSE(view_->Busy());
      EXPECT_EQ(view_->LocationURL(), server_->Url(page));
    }
  }
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Checked once for all four combinations of page and setting.
  EXPECT_EQ(server_->Hits("/never"), 0);
}

TEST_F(DownloadsTest, DownloadNeverReplacesAFileAndEndsAsDone) {
  ASSERT_TRUE(Load(server_->Url("/target")));
  // Made by hand because the earlier file has to be there before the first download, which would
  // otherwise create the folder.
  fs::create_directories(folder_);
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // download looks for a free name.
  std::ofstream(folder_ / "報告書.pdf") << "earlier";

  // The percent-encoded UTF-8 name decodes to 報告書.pdf, the file that already exists, so the new
  // one has to become "報告書 (1).pdf". The body is 12 bytes long, the number shown in the finished
  // status.
  DownloadRow row = Download("/report", File("%PDF-1.4 new", "application/pdf",
                                             "attachment; filename*=UTF-8''%E5%A0%B1%E5%91%8A"
                                             "%E6%9B%B8.pdf"));
  EXPECT_EQ(row.state, DownloadState::kFinished);
  EXPECT_EQ(row.status, "完了（12 バイト）");
  EXPECT_EQ(row.name, "報告書 (1).pdf");
  EXPECT_EQ(row.path, (folder_ / "報告書 (1).pdf").string());
  EXPECT_FALSE(row.can_cancel);
  EXPECT_TRUE(row.can_open);
  EXPECT_DOUBLE_EQ(row.fraction, 1.0);
  EXPECT_EQ(ReadAll(folder_ / "報告書 (1).pdf"), "%PDF-1.4 new");
  EXPECT_EQ(ReadAll(folder_ / "報告書.pdf"), "earlier");
  EXPECT_TRUE(test::TestDownloads().Window().get_visible());
  // The page stays; the saved file is never opened.
  EXPECT_EQ(view_->LocationURL(), server_->Url("/target"));
  EXPECT_EQ(view_->LocationName(), "目的のページ");
  // The saved file must not be executable by its owner.
  EXPECT_EQ(fs::status(folder_ / "報告書 (1).pdf").permissions() & fs::perms::owner_exec,
            fs::perms::none);

  // A type the engine cannot show is saved too, even without "attachment".
  row = Download("/data.bin", File(std::string(100000, 'z'), "application/octet-stream", ""));
  EXPECT_EQ(row.state, DownloadState::kFinished);
  EXPECT_EQ(row.name, "data.bin");
  EXPECT_EQ(fs::file_size(folder_ / "data.bin"), 100000u);
  EXPECT_EQ(view_->LocationURL(), server_->Url("/target"));

  // The folder is what gets shown, never the file.
  opened_.clear();
  Gtk::Button* open = ButtonLabelled("フォルダーを開く");
  ASSERT_TRUE(open);
  open->clicked();
  // The expected URI is built by GLib because the Japanese folder name has to be percent-encoded.
  // The string belongs to the caller, hence the g_free below.
  gchar* uri = g_filename_to_uri(folder_.c_str(), nullptr, nullptr);
  EXPECT_EQ(opened_, std::vector<std::string>{uri});
  g_free(uri);
}

// Tries a name that climbs out of the folder, one that would be a hidden file, and one of 304
// bytes. Each must end as one visible file directly in the download folder.
TEST_F(DownloadsTest, HostileSuggestedNamesStayInTheFolderAndVisible) {
  const std::string long_name = std::string(300, 'a') + ".txt";
  for (const std::string& name : {std::string("../../etc/passwd"), std::string(".bashrc"),
                                  long_name}) {
    SCOPED_TRACE(name);
    // The folder may not exist yet when this case runs alone, and FilesIn would throw.
    auto before = fs::exists(folder_) ? FilesIn(folder_) : std::set<std::string>{};
    DownloadRow row =
        Download("/hostile", File("x", "text/plain", "attachment; filename=\"" + name + "\""));
    ASSERT_EQ(row.state, DownloadState::kFinished) << row.status;
    fs::path saved = row.path;
    EXPECT_EQ(saved.parent_path(), folder_);
    std::string file = saved.filename();
    EXPECT_NE(file[0], '.');
    EXPECT_EQ(file.find(".."), std::string::npos);
    EXPECT_LE(file.size(), kMaxDownloadNameBytes);
    EXPECT_EQ(ReadAll(saved), "x");
    auto after = FilesIn(folder_);
    // Exactly one more file: nothing was replaced, and no partial file was left beside the saved
    // one.
    EXPECT_EQ(after.size(), before.size() + 1);
    // A name that is too long must be shortened before its extension, so the file keeps its type.
    if (name == long_name) {
      EXPECT_EQ(file.substr(file.size() - 4), ".txt");
    }
  }
  EXPECT_FALSE(fs::exists(root_ / "etc"));
}

TEST_F(DownloadsTest, BrokenDownloadShowsFailedAndCancelShowsStopped) {
  ASSERT_TRUE(Load(server_->Url("/target")));
  // Chunked, but the server hangs up in the middle of a chunk.
  Reply broken = File("ffff\r\n" + std::string(1000, 'y'), "application/octet-stream",
                      "attachment; filename=\"broken.bin\"");
  broken.headers.push_back({"Transfer-Encoding", "chunked"});
  DownloadRow row = Download("/broken", broken);
  EXPECT_EQ(row.state, DownloadState::kFailed);
  // rfind with position 0 tests for a prefix; what follows it is the reason for the failure, which
  // is not fixed here.
  EXPECT_EQ(row.status.rfind("失敗: ", 0), 0u) << row.status;
  EXPECT_FALSE(row.can_cancel);
  EXPECT_FALSE(fs::exists(folder_ / "broken.bin"));
  EXPECT_EQ(view_->LocationURL(), server_->Url("/target"));

  // A download under way can be stopped from its row.
  StallingServer stalling;
  size_t before = test::TestDownloads().Rows().size();
  view_->Navigate(stalling.Url("/stalled.bin"));
  ASSERT_TRUE(RunUntil(
      [&] {
        // The failed row from above is still in the list, so a larger count is needed before the
        // front row can be the stalled one.
        auto rows = test::TestDownloads().Rows();
        return rows.size() > before && rows.front().status.rfind("ダウンロード中", 0) == 0;
      },
      3s));
  EXPECT_TRUE(Settle());  // the download does not keep the view busy
  row = test::TestDownloads().Rows().front();
  EXPECT_EQ(row.state, DownloadState::kRunning);
  EXPECT_TRUE(row.can_cancel);
  EXPECT_EQ(row.name, "stalled.bin");
  Gtk::Button* cancel = ButtonLabelled("キャンセル");
  ASSERT_TRUE(cancel);
  cancel->clicked();
  // The row changes state some time after the click, so the loop has to run before it is read
  // again.
  ASSERT_TRUE(RunUntil(
      [] { return test::TestDownloads().Rows().front().state != DownloadState::kRunning; }, 3s));
  row = test::TestDownloads().Rows().front();
  EXPECT_EQ(row.state, DownloadState::kCancelled);
  EXPECT_EQ(row.status, "中止");
  EXPECT_FALSE(row.can_cancel);
  // Searches for part of the name, so a leftover such as stalled.bin.wkdownload is caught as well
  // as the finished file.
  for (const std::string& file : FilesIn(folder_)) EXPECT_EQ(file.find("stalled"), std::string::npos);

  // Everything has ended: the list can be emptied.
  Gtk::Button* clear = ButtonLabelled("終わった項目を消去");
  ASSERT_TRUE(clear);
  clear->clicked();
  EXPECT_TRUE(test::TestDownloads().Rows().empty());
  // With no rows left, the window shows a notice in their place.
  EXPECT_TRUE(FindWidget<Gtk::Label>(test::TestDownloads().Window(), [](Gtk::Label& l) {
    return l.get_text() == "ダウンロードはありません" && l.get_visible();
  }));
}

TEST_F(DownloadsTest, UnknownHostAndUntrustedCertificateShowJapanesePages) {
  // Its certificate's authority is the test's own, which the engine does not trust.
  test::TlsServer tls(root_, test::PageHtml("届かないページ"));
  struct Case {
    std::string url, heading, detail, technical;
  };
  // The certificate's problem is told from the engine's TLS signal, in Japanese.
  for (const Case& c :
       {Case{"http://no-such-host.invalid/", "ホストが見つかりません",
             NetworkProblemText(NetworkProblem::kHostNotFound), "no-such-host.invalid"},
        Case{tls.Url(), "証明書が信頼できません", CertificateProblems(kCertificateUnknownIssuer),
             "G_TLS_CERTIFICATE_UNKNOWN_CA"}}) {
    SCOPED_TRACE(c.url);
    // Both cases expect the same title, so an ordinary page is loaded in between; otherwise the
    // first error page could still satisfy the second case.
    ASSERT_TRUE(Load(server_->Url("/target")));
    // Load is true once the view is no longer busy, even though the page itself failed.
    ASSERT_TRUE(Load(c.url)) << "still busy";
    EXPECT_EQ(view_->LocationName(), ErrorPageTitle(ErrorPage::kHostNotFound));
    // The address stays the one asked for, though the text shown is the error page's.
    EXPECT_EQ(view_->LocationURL(), c.url);
    std::string text = PageText();
    EXPECT_NE(text.find(c.heading), std::string::npos) << text;
    EXPECT_NE(text.find("詳細: " + c.detail), std::string::npos) << text;
    // textContent also returns text that is not being displayed, which innerText, used by
    // PageText, leaves out.
    EXPECT_NE(Eval("document.querySelector('#technical p').textContent")
                  .find(c.technical),
              std::string::npos);
  }
  EXPECT_GE(tls.Connections(), 1);  // it was the certificate, not the connection
  // The connection is given up during the handshake, so no page is ever sent over it.
  EXPECT_EQ(tls.Answered(), 0);
}

// Rows that wait for the user's 許可, newest first.
std::vector<DownloadRow> Asking() {
  std::vector<DownloadRow> rows;
  for (auto& row : test::TestDownloads().Rows())
    if (row.state == DownloadState::kAsking) rows.push_back(row);
  return rows;
}

// A folder not made yet counts as empty, which lets cases run alone or in any order.
size_t FileCount(const fs::path& folder) { return fs::exists(folder) ? FilesIn(folder).size() : 0; }

TEST_F(DownloadsTest, DownloadsNobodyClickedForWaitForTheUsersYes) {
  // Five hundred frames, each served as a file to save.
  constexpr int kFrames = 500;
  std::string frames;
  // The number in the query makes every address different, so each frame sends its own request.
  // The hits are still counted together under /att, as the check for 500 below shows.
  for (int i = 0; i < kFrames; ++i) frames += "<iframe src=\"/att?" + std::to_string(i) + "\"></iframe>";
  server_->Route("/frames", Page("フレーム", frames));
  server_->Route("/att", File("abcd", "application/octet-stream", "attachment; filename=\"f.bin\""));
  const size_t files = FileCount(folder_);
  view_->Navigate(server_->Url("/frames"));
  ASSERT_TRUE(RunUntil([] { return Asking().size() == kFrames; }, 60s)) << Asking().size();
  EXPECT_EQ(server_->Hits("/att"), kFrames);
  // Waiting for an answer must leave nothing in the folder.
  EXPECT_EQ(FileCount(folder_), files);
  DownloadRow row = Asking().front();
  EXPECT_EQ(row.name, "f.bin");
  EXPECT_TRUE(row.can_allow);
  EXPECT_FALSE(row.can_cancel);
  EXPECT_EQ(row.status, "このページが自動で始めたダウンロードです。保存しますか？");

  // One 許可 saves that one file.
  Gtk::Button* allow = ButtonLabelled("許可");
  ASSERT_TRUE(allow);
  allow->clicked();
  ASSERT_TRUE(RunUntil([] { return test::TestDownloads().Rows().front().state == DownloadState::kFinished; }));
  EXPECT_EQ(ReadAll(test::TestDownloads().Rows().front().path), "abcd");
  EXPECT_EQ(FileCount(folder_), files + 1);

  // The rest are refused at once: nothing more is written.
  Gtk::Button* refuse_all = ButtonLabelled("確認待ちをすべて拒否");
  ASSERT_TRUE(refuse_all);
  refuse_all->clicked();
  EXPECT_TRUE(Asking().empty());
  int refused = 0;
  // Adds one for each row whose status matches. One of the 500 was allowed, so 499 must be
  // refused.
  for (auto& r : test::TestDownloads().Rows()) refused += r.status == "拒否しました";
  EXPECT_EQ(refused, kFrames - 1);
  EXPECT_TRUE(Settle(30s));
  EXPECT_EQ(FileCount(folder_), files + 1);

  // What the page starts by itself after that is refused without a question.
  const size_t rows = test::TestDownloads().Rows().size();
  const int hits = server_->Hits("/att");
  test::EvalInPage(*view_, "const f = document.createElement('iframe'); f.src = '/att?late';"
                           " document.body.append(f); 0");
  // There will be no row to wait for, so the request reaching the server is the sign that the
  // download was tried. Pending work is then run before the count is compared.
  ASSERT_TRUE(RunUntil([&] { return server_->Hits("/att") > hits; }));
  test::Drain();
  EXPECT_EQ(test::TestDownloads().Rows().size(), rows);
  EXPECT_EQ(FileCount(folder_), files + 1);
  std::cout << "files written without asking: " << FileCount(folder_) - files - 1 << " of "
            << kFrames << " downloads a page started by itself" << std::endl;
  // Clears several hundred ended rows, so later cases do not search through them or pick up their
  // buttons.
  ButtonLabelled("終わった項目を消去")->clicked();
}

TEST_F(DownloadsTest, AClickDownloadsOnceAndWhatThePageAddsAsks) {
  // The click opens the link; the page adds a download of its own to it.
  server_->Route("/clicked.bin", File("clicked", "application/octet-stream", "attachment"));
  server_->Route("/extra.bin", File("extra", "application/octet-stream", "attachment"));
  // The link loads into the frame named sink, so the page stays and its timer can still run. The
  // second download starts from that timer, after the click handler has returned.
  server_->Route("/link", Page("リンク", "<iframe name=\"sink\"></iframe>"
                                           "<a href=\"/clicked.bin\" target=\"sink\" onclick=\""
                                           "setTimeout(() => { const f = document.createElement("
                                           "'iframe'); f.src = '/extra.bin'; document.body.append(f);"
                                           " }, 0)\">保存</a>"));
  ASSERT_TRUE(Load(server_->Url("/link")));
  const size_t before = test::TestDownloads().Rows().size();
  test::ClickThroughGtk(view_->Widget(), 200, 200);
  ASSERT_TRUE(RunUntil([&] { return test::TestDownloads().Rows().size() == before + 2; }));
  // Looks the row up by name, because either of the two downloads may be listed first.
  ASSERT_TRUE(RunUntil([] {
    for (auto& row : test::TestDownloads().Rows())
      if (row.name == "clicked.bin" && row.state == DownloadState::kFinished) return true;
    return false;
  }));
  // The page's own download asks once the engine has its name, which may
  // come after the clicked one has finished.
  ASSERT_TRUE(RunUntil([] { return Asking().size() == 1; })) << Asking().size();
  std::vector<DownloadRow> asking = Asking();
  EXPECT_EQ(asking[0].name, "extra.bin");
  EXPECT_FALSE(fs::exists(folder_ / "extra.bin"));
  EXPECT_EQ(ReadAll(folder_ / "clicked.bin"), "clicked");
  ButtonLabelled("拒否")->clicked();
  EXPECT_TRUE(Asking().empty());
  EXPECT_FALSE(fs::exists(folder_ / "extra.bin"));
}

// 開く shows only for a finished file, and opens that file, nothing else.
TEST_F(DownloadsTest, AFinishedFileOpensWithItsButton) {
  ASSERT_TRUE(Load(server_->Url("/target")));
  // The list is shared by the suite, so it is emptied before the check that nothing opens by
  // itself.
  opened_files_.clear();
  DownloadRow row = Download("/memo.txt", File("メモ", "text/plain", "attachment; filename=memo.txt"));
  ASSERT_EQ(row.state, DownloadState::kFinished);
  ASSERT_TRUE(row.can_open);
  Gtk::Button* open = ButtonLabelled("開く");
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(opened_files_.empty());  // never by itself
  open->clicked();
  gchar* uri = g_filename_to_uri(row.path.c_str(), nullptr, nullptr);
  EXPECT_EQ(opened_files_, std::vector<std::string>{uri});
  g_free(uri);

  // A download that ends any other way has nothing to open.
  StallingServer stalling;
  view_->Navigate(stalling.Url("/stalled.bin"));
  // front() is used without an empty check because the memo row is already there. Its status does
  // not begin with this text, so only the new download can end the wait.
  ASSERT_TRUE(RunUntil([] {
    return test::TestDownloads().Rows().front().status.rfind("ダウンロード中", 0) == 0;
  }));
  EXPECT_FALSE(test::TestDownloads().Rows().front().can_open);
  // Ends the download while its server is still alive; the server is destroyed when the case
  // returns.
  ButtonLabelled("キャンセル")->clicked();
  ASSERT_TRUE(RunUntil(
      [] { return test::TestDownloads().Rows().front().state == DownloadState::kCancelled; }));
  EXPECT_FALSE(test::TestDownloads().Rows().front().can_open);
}

// The downloads window opens beside the browser window, not over it.
TEST_F(DownloadsTest, TheWindowOpensBesideTheBrowserWindow) {
  // The frame extents include the window manager's borders and title bar, which get_size leaves
  // out. The window must have been realized, or get_window() has nothing to give.
  auto frame = [](Gtk::Window& w) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(w.get_window()->gobj(), &r);
    return r;
  };
  Gtk::Window& downloads = test::TestDownloads().Window();
  // Hidden first, so that the download has to open the window again and place it.
  downloads.hide();
  int saved_x = 0, saved_y = 0, saved_w = 0, saved_h = 0;
  window_->get_position(saved_x, saved_y);
  window_->get_size(saved_w, saved_h);
  window_->move(50, 60);
  window_->resize(400, 500);
  // The window manager moves and resizes in its own time, so the geometry is read only once it has
  // arrived. The width of 400 is checked without the frame, the position with it.
  ASSERT_TRUE(RunUntil([&] {
    return frame(*window_).x == 50 && frame(*window_).y == 60 &&
           window_->get_window()->get_width() == 400;
  }));
  const GdkRectangle browser = frame(*window_);
  ASSERT_TRUE(Load(server_->Url("/target")));
  Download("/beside.txt", File("x", "text/plain", "attachment; filename=beside.txt"));
  ASSERT_TRUE(downloads.get_visible());
  // Without borders, the browser window at 50 and 400 wide ends at 450, and the list starts
  // kBesideGap to the right of that.
  EXPECT_TRUE(RunUntil([&] { return frame(downloads).x == browser.x + browser.width + kBesideGap; }))
      << frame(downloads).x << " beside " << browser.x << "+" << browser.width;
  EXPECT_EQ(frame(downloads).y, browser.y);

  // The browser window is shared, so later cases get its old place and size back.
  window_->move(saved_x, saved_y);
  window_->resize(saved_w, saved_h);
}

TEST_F(DownloadsTest, ClosingTheLastWindowWithDownloadsRunningAsksFirst) {
  StallingServer stalling;
  view_->Navigate(stalling.Url("/stalled.bin"));
  // The first row may not be there yet when this case runs on its own.
  ASSERT_TRUE(RunUntil([] {
    auto rows = test::TestDownloads().Rows();
    return !rows.empty() && rows.front().status.rfind("ダウンロード中", 0) == 0;
  }));
  Gtk::Window& downloads = test::TestDownloads().Window();
  // While the browser window shows, closing only hides the list.
  downloads.close();
  ASSERT_TRUE(RunUntil([&] { return !downloads.get_visible(); }));
  EXPECT_EQ(test::TestDownloads().CloseQuestion(), nullptr);
  test::TestDownloads().Show();

  // With the browser window hidden, the downloads window is the last one showing, and closing it
  // would end a running download. That is when it has to ask.
  window_->hide();
  downloads.close();  // as the close box does, from an idle callback
  ASSERT_TRUE(RunUntil([] { return test::TestDownloads().CloseQuestion() != nullptr; }));
  EXPECT_TRUE(downloads.get_visible());
  // Answering no keeps both the window and the download.
  test::TestDownloads().CloseQuestion()->response(Gtk::RESPONSE_CANCEL);
  EXPECT_TRUE(downloads.get_visible());
  EXPECT_EQ(test::TestDownloads().Rows().front().state, DownloadState::kRunning);

  // Waits until the first question is gone; otherwise the next wait would find the old dialog
  // instead of a new one.
  ASSERT_TRUE(RunUntil([] { return test::TestDownloads().CloseQuestion() == nullptr; }));
  downloads.close();
  ASSERT_TRUE(RunUntil([] { return test::TestDownloads().CloseQuestion() != nullptr; }));
  test::TestDownloads().CloseQuestion()->response(Gtk::RESPONSE_ACCEPT);
  EXPECT_FALSE(downloads.get_visible());
  // The window hides as soon as the answer is given, but the download ends only after the loop has
  // run.
  ASSERT_TRUE(RunUntil([] { return test::TestDownloads().Rows().front().state == DownloadState::kCancelled; }));
  window_->show();
}

// Last: it kills the engine's network process under the shared view.
TEST_F(DownloadsTest, CancelAfterTheNetworkProcessDiedFailsCleanly) {
  StallingServer stalling;
  view_->Navigate(stalling.Url("/stalled.bin"));
  // The path is needed below and may be filled in later than the status, so both are waited for.
  ASSERT_TRUE(RunUntil([] {
    auto rows = test::TestDownloads().Rows();
    return !rows.empty() && rows.front().status.rfind("ダウンロード中", 0) == 0 &&
           !rows.front().path.empty();
  }));
  const std::string path = test::TestDownloads().Rows().front().path;
  // The engine writes to this partial file while downloading, so its presence shows that there is
  // something to clean up.
  ASSERT_TRUE(RunUntil([&] { return fs::exists(path + ".wkdownload"); }));
  // Fetched while the row is running and kept to the end of the case. The later clicks rely on the
  // row keeping its button after it has ended.
  Gtk::Button* cancel = ButtonLabelled("キャンセル");
  ASSERT_TRUE(cancel);
  pid_t network = test::OwnNetworkProcess();
  // This has to stop the case: kill() with 0 would signal the test's own process group, and with
  // -1 every process it may signal.
  ASSERT_GT(network, 0);
  ASSERT_EQ(::kill(network, SIGKILL), 0);
  // Once the process has ended, キャンセル is as safe as the row's own news.
  // A process being reaped answers ESRCH, not ENOENT: that is gone too.
  ASSERT_TRUE(RunUntil([&] {
    // With an error code, exists() returns false where it would otherwise throw.
    std::error_code unreadable;
    return !fs::exists("/proc/" + std::to_string(network) + "/stat", unreadable) ||
           test::TestDownloads().Rows().front().state != DownloadState::kRunning;
  }));
  cancel->clicked();
  DownloadRow row = test::TestDownloads().Rows().front();
  // The predicate stores the row it examined, so the checks below read the very row that ended the
  // wait. The failure may come from the click or from the engine's own report, and both must end
  // the same way.
  ASSERT_TRUE(RunUntil([&] { return (row = test::TestDownloads().Rows().front()).state == DownloadState::kFailed; }));
  EXPECT_EQ(row.status.rfind("失敗", 0), 0u) << row.status;
  EXPECT_FALSE(row.can_cancel);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path + ".wkdownload"));
  cancel->clicked();  // again, on the ended row: nothing happens
  EXPECT_EQ(test::TestDownloads().Rows().front().state, DownloadState::kFailed);
}

}  // namespace
}  // namespace vellor
