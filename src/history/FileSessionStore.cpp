/*
 * Saves the open windows and tabs as JSON and reads back what the last run left. Changed keeps the
 * newest session on the main context and starts a timer; when it fires, a job on the worker
 * encodes the session and replaces the file. SessionFile reads the old file before its first write
 * can replace it. Notices and replies return to the main context through main_. Tabs of a run that
 * ended abnormally go along in later saves until ForgetPrevious or a clean save drops them.
 */
#include "history/FileSessionStore.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "settings/SetAside.h"

namespace vellor {
namespace {

constexpr int kFormat = 1;
// Larger than any real session (a tab's back/forward list is a few KiB);
// a bigger file is not read into memory.
constexpr std::uintmax_t kMaxSessionFileSize = 256u * 1024 * 1024;

std::string Base64(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// g_base64_decode skips characters outside its alphabet without an error, so a spoiled text is
// refused here first. So is a length such as 10, which is not a multiple of 4.
std::optional<std::string> FromBase64(const std::string& text) {
  for (char c : text) {
    if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=') return std::nullopt;
  }
  if (text.size() % 4 != 0) return std::nullopt;
  gsize length = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &length);
  std::string out(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return out;
}

std::string ReasonFor(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "ディスクの空きがありません";
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
      return "フォルダーに書き込めません";
    default:
      return g_strerror(error);
  }
}

// Writes the whole text to `path` through a synced temporary file and a
// rename; 0 or the errno of what failed.
int WriteAtomically(const std::filesystem::path& path, const std::string& text) {
  std::string folder = path.parent_path().string();
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return errno;
  std::string temp = path.string() + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  int error = 0;
  std::size_t done = 0;
  // write may take only part of the text: if it takes 4096 of 10000 bytes, the next call starts at
  // byte 4096. After EINTR, done is unchanged and the call is repeated.
  while (done < text.size() && !error) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a power cut could leave the real name on an
  // incomplete file. The first error is the one returned.
  if (!error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (!error && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    unlink(temp.c_str());
    return error;
  }
  // The rename itself is kept only once the folder is synced.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return 0;
}

}  // namespace

// SessionFile raises notices on the worker; the handler is read when the notice arrives on the
// main context, so one thread uses it.
FileSessionStore::FileSessionStore(std::filesystem::path data_folder)
    : file_(std::move(data_folder), [this](HistoryNotice notice) {
        main_.Send([this, n = std::move(notice)] {
          if (notice_handler_) notice_handler_(n);
        });
      }) {}

// The timer's callback and the worker's jobs hold a bare pointer to this object, so both must end
// before its members do.
FileSessionStore::~FileSessionStore() {
  StopTimer();
  worker_.Stop();
}

void FileSessionStore::StopTimer() {
  if (!timer_) return;
  g_source_destroy(timer_);
  g_source_unref(timer_);
  timer_ = nullptr;
}

namespace {

nlohmann::json WindowsJson(const std::vector<SessionWindow>& windows) {
  nlohmann::json out = nlohmann::json::array();
  for (const SessionWindow& window : windows) {
    nlohmann::json tabs = nlohmann::json::array();
    for (const SessionTab& tab : window.tabs) {
      // Page titles and addresses may hold any bytes; JSON needs UTF-8.
      gchar* url = g_utf8_make_valid(tab.url.data(), static_cast<gssize>(tab.url.size()));
      // dump would throw on bytes that are not UTF-8. They become U+FFFD here, so such a title
      // does not come back exactly as it was.
      gchar* title = g_utf8_make_valid(tab.title.data(), static_cast<gssize>(tab.title.size()));
      tabs.push_back({{"url", url}, {"title", title}, {"state", Base64(tab.state)}});
      g_free(url);
      g_free(title);
    }
    out.push_back({{"current", window.current}, {"tabs", std::move(tabs)}});
  }
  return out;
}

// Appends the windows; false when the JSON is not a list of windows.
bool ReadWindows(const nlohmann::json& windows, std::vector<SessionWindow>& out) {
  if (!windows.is_array()) return false;
  for (const nlohmann::json& w : windows) {
    if (!w.is_object() || !w.contains("tabs") || !w["tabs"].is_array()) return false;
    SessionWindow window;
    for (const nlohmann::json& t : w["tabs"]) {
      if (!t.is_object()) return false;
      SessionTab tab;
      for (auto [key, field] : {std::pair{"url", &tab.url}, std::pair{"title", &tab.title}}) {
        if (!t.contains(key) || !t[key].is_string()) return false;
        *field = t[key].get<std::string>();
      }
      if (!t.contains("state") || !t["state"].is_string()) return false;
      std::optional<std::string> state = FromBase64(t["state"].get<std::string>());
      if (!state) return false;
      tab.state = std::move(*state);
      window.tabs.push_back(std::move(tab));
    }
    if (window.tabs.empty()) continue;
    int current = w.contains("current") && w["current"].is_number_integer() ? w["current"].get<int>() : 0;
    // A current tab outside the list falls back to the first: with 3 tabs, 2 is kept and 3 becomes
    // 0.
    window.current = current >= 0 && current < static_cast<int>(window.tabs.size()) ? current : 0;
    out.push_back(std::move(window));
  }
  return true;
}

}  // namespace

std::string FileSessionStore::Encode(const Session& session, bool clean, const std::vector<SessionWindow>& earlier) {
  nlohmann::json doc = {{"format", kFormat}, {"clean", clean}, {"windows", WindowsJson(session.windows)}};
  if (!earlier.empty()) doc["earlier"] = WindowsJson(earlier);
  return doc.dump(1) + "\n";
}

std::optional<PreviousRun> FileSessionStore::Decode(const std::string& text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto format = doc.find("format");
  auto clean = doc.find("clean");
  auto windows = doc.find("windows");
  auto earlier = doc.find("earlier");
  if (format == doc.end() || !format->is_number_integer() || *format != kFormat) return std::nullopt;
  if (clean == doc.end() || !clean->is_boolean() || windows == doc.end()) return std::nullopt;
  PreviousRun run;
  run.ended_cleanly = clean->get<bool>();
  // Both lists land in one, the earlier run's windows first. If run A and then run B crash, the
  // next run gets A's windows followed by B's, and keeps both in its own saves.
  if (earlier != doc.end() && !ReadWindows(*earlier, run.session.windows)) return std::nullopt;
  if (!ReadWindows(*windows, run.session.windows)) return std::nullopt;
  return run;
}

SessionFile::SessionFile(std::filesystem::path folder, std::function<void(HistoryNotice)> tell)
    : folder_(std::move(folder)), tell_(std::move(tell)) {}

std::filesystem::path SessionFile::path() const { return folder_ / FileSessionStore::kFileName; }

void SessionFile::Tell(HistoryNotice notice) {
  // The flags are not cleared after a good save, so a second failure of the same kind stays
  // silent.
  bool& told = notice.kind == HistoryNotice::Kind::kDamaged ? told_damaged_ : told_unwritable_;
  if (told) return;
  told = true;
  tell_(std::move(notice));
}

const PreviousRun& SessionFile::Previous() {
  if (previous_) return *previous_;
  // Set before reading, so that each return below has a value and later calls do not read the file
  // again, which Write may have replaced by then.
  previous_ = PreviousRun{};
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(path(), ec);
  if (ec) return *previous_;  // no file: a first run, or one that never saved
  std::string text;
  // A file that is too large, or cannot be opened, leaves the text empty. Decode refuses that, so
  // the file is treated as damaged.
  if (size <= kMaxSessionFileSize) {
    std::ifstream in(path(), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  if (std::optional<PreviousRun> run = FileSessionStore::Decode(text)) {
    previous_ = std::move(*run);
    // Until the user has restored them or said no, the tabs of a run that
    // did not end normally are saved with this run's: a second crash
    // before that loses neither.
    if (!previous_->ended_cleanly) earlier_ = previous_->session.windows;
    return *previous_;
  }
  const std::optional<std::filesystem::path> aside = SetAside(path(), "corrupt");
  Tell({HistoryNotice::Kind::kDamaged, path().string(), aside ? aside->string() : std::string(), {}});
  return *previous_;
}

bool SessionFile::Write(const Session& session, bool clean) {
  // The old file must be read before it is overwritten, and reading it also fills earlier_. A
  // clean save leaves the earlier tabs out.
  Previous();
  if (int error = WriteAtomically(path(), FileSessionStore::Encode(session, clean,
                                                                    clean ? std::vector<SessionWindow>() : earlier_))) {
    Tell({HistoryNotice::Kind::kNotWritable, path().string(), {}, ReasonFor(error)});
    return false;
  }
  return true;
}

void SessionFile::ForgetEarlier() {
  // Without this, a first read after the call would fill earlier_ again.
  Previous();
  earlier_.clear();
}

void FileSessionStore::LoadPrevious(std::function<void(PreviousRun)> reply) {
  worker_.Post([this, reply = std::move(reply)] {
    main_.Send([reply, run = file_.Previous()] { reply(run); });
  });
}

void FileSessionStore::Save(const Session& session, bool clean) {
  if (!file_.Write(session, clean)) return;
  main_.Send([this] {
    if (saved_handler_) saved_handler_();
  });
}

void FileSessionStore::ScheduleSave() {
  // The timer is not restarted by later changes, so steady changes cannot put a save off. With a
  // delay of 500 ms, changes at 0, 200 and 400 ms are saved together at 500.
  if (timer_) return;  // the save already due takes this change too
  GSource* source = g_timeout_source_new(save_delay_ms_);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<FileSessionStore*>(data);
        // Clears timer_, so that the next change can schedule a save again.
        self->StopTimer();
        if (self->unsaved_) {
          self->worker_.Post([self, s = std::move(*self->unsaved_)] { self->Save(s, false); });
          self->unsaved_.reset();
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  GMainContext* context = g_main_context_ref_thread_default();
  g_source_attach(source, context);
  g_main_context_unref(context);
  timer_ = source;  // our reference
}

void FileSessionStore::Changed(Session session) {
  last_ = session;
  unsaved_ = std::move(session);
  ScheduleSave();
}

// The timer goes first, so that it cannot post a save marked not clean after this one. last_ is
// written even if it was saved already, because the clean flag has to change.
void FileSessionStore::MarkClean() {
  StopTimer();
  unsaved_.reset();
  worker_.Post([this, s = last_] { Save(s, true); });
}

// This clears the copy in memory; the file keeps the earlier tabs until the next save.
void FileSessionStore::ForgetPrevious() {
  worker_.Post([this] { file_.ForgetEarlier(); });
}

void FileSessionStore::SetNoticeHandler(std::function<void(const HistoryNotice&)> handler) {
  notice_handler_ = std::move(handler);
}

}  // namespace vellor
