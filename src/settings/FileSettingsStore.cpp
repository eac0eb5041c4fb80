#include "settings/FileSettingsStore.h"

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "settings/SetAside.h"
#include "settings/SettingsFile.h"

namespace fs = std::filesystem;

namespace vellor {
namespace {

constexpr const char* kDataName = "settings.json";
constexpr const char* kBackupName = "settings.json.bak";
constexpr const char* kBackupStagingName = "settings.json.bak-new";
constexpr const char* kTempPrefix = "settings.json.tmp-";
constexpr const char* kAsidePrefix = "settings.json.corrupt-";
constexpr const char* kLockName = ".lock";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

[[noreturn]] void ThrowErrno(const std::string& what, const fs::path& path, int err) {
  throw SettingsError(what + " " + path.string() + ": " + std::generic_category().message(err));
}

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The folder name for an application, refusing anything that could steer the
// path elsewhere.
std::string FolderName(const std::string& application) {
  auto bad = [](std::string_view name) {
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
           name.find('\0') != std::string_view::npos;
  };
  if (bad(application) || !IsValidUtf8(application)) {
    throw SettingsError("invalid application name for settings");
  }
  auto folded = FoldSettingsName(application);
  if (!folded || bad(*folded)) throw SettingsError("invalid application name for settings");
  if (folded->size() > NAME_MAX) throw SettingsError("application name too long for settings");
  return *folded;
}

void EnforceMode(int fd, mode_t mode, const fs::path& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) ThrowErrno("cannot inspect", path, errno);
  if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) {
    ThrowErrno("cannot set permissions of", path, errno);
  }
}

// mkdir -p with private modes for whatever has to be created.
void MakeFolders(const fs::path& path) {
  if (::mkdir(path.c_str(), kFolderMode) == 0 || errno == EEXIST) return;
  int err = errno;
  const fs::path parent = path.parent_path();
  if (err == ENOENT && !parent.empty() && parent != path) {
    MakeFolders(parent);
    if (::mkdir(path.c_str(), kFolderMode) == 0 || errno == EEXIST) return;
    err = errno;
  }
  ThrowErrno("cannot create settings folder", path, err);
}

UniqueFd OpenFolder(const fs::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Why a file could not be read, in the words the user is shown.
std::string UnreadableReason(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "読み取りの権限がありません";
    case EISDIR:
    case EINVAL:
      return "通常のファイルではありません";
    case ELOOP:
      return "シンボリックリンクが循環しています";
    case EIO:
      return "ディスクから読み取れません";
    default:
      return "読み込めません（エラー番号 " + std::to_string(err) + "）";
  }
}

// The data file exists but cannot be read at all.
class UnreadableError : public SettingsError {
 public:
  UnreadableError(const std::string& what, const fs::path& path, int err)
      : SettingsError(what + " " + path.string() + ": " + std::generic_category().message(err)), err_(err) {}
  int err() const { return err_; }

 private:
  int err_;
};

// Where the data lives: settings.json itself or, when it is a symbolic link
// (dotfile managers keep files that way), the file it finally points to,
// which need not exist yet.
struct DataPath {
  fs::path path;
  bool linked = false;
};

DataPath ResolveData(const fs::path& data) {
  struct stat st;
  if (::lstat(data.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {data, false};
  fs::path current = data;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const fs::path link = fs::read_symlink(current, ec);
    if (ec) throw UnreadableError("cannot follow settings link", current, ec.value());
    current = (link.is_absolute() ? link : current.parent_path() / link).lexically_normal();
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return {current, true};
      throw UnreadableError("cannot follow settings link", current, errno);
    }
    if (!S_ISLNK(st.st_mode)) return {current, true};
  }
  throw UnreadableError("cannot follow settings link", data, ELOOP);
}

// What is on disk for one application.
struct Stored {
  UniqueFd fd;                               // the data file, while it exists
  std::optional<SettingsDocument> document;  // what could be read of it
  bool damaged = false;
  mode_t mode = kFileMode;
  std::string identity;  // tells this version of the file from others
  bool exists() const { return static_cast<bool>(fd); }
};

// Reads the data file, all of it or (for a read) one section; nothing past
// kMaxSettingsFileSize is read, and a longer file counts as damaged.
Stored Load(const fs::path& file, const std::optional<std::string>& section) {
  Stored stored;
  // O_NONBLOCK: a FIFO planted in place of the file must not hang us.
  stored.fd = UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!stored.fd) {
    if (errno == ENOENT || errno == ENOTDIR) return stored;
    throw UnreadableError("cannot open settings file", file, errno);
  }
  struct stat st;
  if (::fstat(stored.fd.get(), &st) != 0) throw UnreadableError("cannot inspect settings file", file, errno);
  if (!S_ISREG(st.st_mode)) throw UnreadableError("cannot read settings file", file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  stored.mode = st.st_mode & 07777;
  stored.identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                    std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec);

  // One byte past the limit tells a file that is too long.
  const std::size_t cap = kMaxSettingsFileSize + 1;
  std::string bytes(std::min(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)), cap), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // The file may have grown since fstat (a foreign writer); keep reading up to the cap.
      if (bytes.size() >= cap) break;
      bytes.resize(std::min(bytes.size() + 65536, cap));
    }
    ssize_t got = ::read(stored.fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw UnreadableError("cannot read settings file", file, errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  const bool too_long = filled > kMaxSettingsFileSize;
  bytes.resize(std::min(filled, kMaxSettingsFileSize));
  SalvagedSettings salvaged = section ? SalvageSettingsSection(bytes, *section) : SalvageSettingsFile(bytes);
  stored.damaged = salvaged.damaged || too_long;
  stored.document = std::move(salvaged.document);
  return stored;
}

// A .lock or .bak that is not a regular file (a folder, a FIFO, a link)
// would make every save fail: it gets a name of its own and is left alone.
void MoveAsideIfOdd(const fs::path& folder, const std::string& name) {
  const fs::path path = folder / name;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  if (vellor::SetAside(path, "moved")) return;
  if (errno == ENOENT) return;  // another copy of the program moved it first
  ThrowErrno("cannot move aside", path, errno);
}

// Waits for the lock only so long. The wait happens in the kernel's queue
// (a helper thread blocks in flock on a duplicate of the descriptor), so a
// busy writer cannot starve us the way polling would let it; when we give
// up, the helper lets go of the lock as soon as it gets it.
void Lock(int fd, const fs::path& path, std::chrono::milliseconds wait) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EWOULDBLOCK) break;
    if (errno != EINTR) ThrowErrno("cannot lock", path, errno);
  }
  const int waiter = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (waiter < 0) ThrowErrno("cannot lock", path, errno);
  struct Wait {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    int err = 0;
  };
  auto shared = std::make_shared<Wait>();
  std::thread([shared, waiter] {
    int err = 0;
    while (::flock(waiter, LOCK_EX) != 0) {
      if (errno != EINTR) {
        err = errno;
        break;
      }
    }
    std::lock_guard<std::mutex> hold(shared->mutex);
    // The lock belongs to the open file, which fd still holds unless we gave
    // up; then closing this last descriptor releases it.
    ::close(waiter);
    shared->done = true;
    shared->err = err;
    shared->done_changed.notify_all();
  }).detach();
  std::unique_lock<std::mutex> hold(shared->mutex);
  if (!shared->done_changed.wait_for(hold, wait, [&] { return shared->done; })) {
    throw SettingsBusyError("別の Vellor+ が設定を保存中です。しばらくしてからもう一度お試しください。");
  }
  if (shared->err != 0) ThrowErrno("cannot lock", path, shared->err);
}

// A temporary file in the target folder that is removed again unless it was
// renamed into place.
class TempFile {
 public:
  TempFile(const fs::path& folder, const std::string& prefix) {
    std::string pattern = (folder / (prefix + "XXXXXX")).string();
    fd_ = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd_) ThrowErrno("cannot create temporary settings file in", folder, errno);
    path_ = pattern;
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    fd_.Reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  const fs::path& path() const { return path_; }

  // Writes, flushes and closes; throws on any failure.
  void Fill(std::string_view bytes, mode_t mode) {
    EnforceMode(fd_.get(), mode, path_);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
      if (put < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("cannot write temporary settings file", path_, errno);
      }
      done += static_cast<std::size_t>(put);
    }
    if (::fsync(fd_.get()) != 0) ThrowErrno("cannot flush temporary settings file", path_, errno);
    if (::close(fd_.Release()) != 0) ThrowErrno("cannot close temporary settings file", path_, errno);
  }

  // The whole of another open file, from its start.
  void FillFrom(int source, const fs::path& source_path) {
    std::vector<char> buffer(1 << 16);
    off_t offset = 0;
    for (;;) {
      ssize_t got = ::pread(source, buffer.data(), buffer.size(), offset);
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("cannot read settings file", source_path, errno);
      }
      if (got == 0) break;
      offset += got;
      std::size_t done = 0;
      while (done < static_cast<std::size_t>(got)) {
        ssize_t put = ::write(fd_.get(), buffer.data() + done, static_cast<std::size_t>(got) - done);
        if (put < 0) {
          if (errno == EINTR) continue;
          ThrowErrno("cannot write temporary settings file", path_, errno);
        }
        done += static_cast<std::size_t>(put);
      }
    }
    Fill({}, kFileMode);
  }

  void RenameTo(const fs::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      ThrowErrno("cannot replace settings file", target, errno);
    }
    path_.clear();
  }

 private:
  UniqueFd fd_;
  fs::path path_;
};

// Leftovers of a writer that died; only ever called under the lock, when no
// live writer can own one.
void RemoveStaleTemporaries(const fs::path& folder, const std::string& prefix, bool own_folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0 || (own_folder && name == kBackupStagingName)) ::unlink(it->path().c_str());
  }
}

// Gives a damaged data file a second, unused name, so replacing it cannot
// destroy what the user had; returns that name. A linked file is copied, as
// its target is about to be replaced.
fs::path SetAside(const fs::path& folder, const Stored& stored, const DataPath& target) {
  const fs::path data = folder / kDataName;
  std::optional<TempFile> copy;
  if (target.linked) {
    copy.emplace(folder, kTempPrefix);
    copy->FillFrom(stored.fd.get(), target.path);
  }
  const fs::path source = copy ? copy->path() : data;
  const std::string stamp = SetAsideStamp();
  for (int attempt = 1; attempt < 10000; ++attempt) {
    std::string name = kAsidePrefix + stamp;
    if (attempt > 1) name += "-" + std::to_string(attempt);
    const fs::path aside = folder / name;
    if (::link(source.c_str(), aside.c_str()) == 0) return aside;
    if (errno != EEXIST) ThrowErrno("cannot keep damaged settings file as", aside, errno);
  }
  ThrowErrno("cannot find a free name to keep damaged settings file", data, EEXIST);
}

// Makes the current data file the backup, without the data file ever
// disappearing: a second link to it (a copy, when it is linked) replaces the
// old backup in one rename.
void KeepBackup(const fs::path& folder, const Stored& stored, const DataPath& target) {
  const fs::path backup = folder / kBackupName;
  MoveAsideIfOdd(folder, kBackupName);
  if (target.linked) {
    TempFile copy(folder, kTempPrefix);
    copy.FillFrom(stored.fd.get(), target.path);
    copy.RenameTo(backup);
    return;
  }
  const fs::path data = folder / kDataName;
  const fs::path staging = folder / kBackupStagingName;
  MoveAsideIfOdd(folder, kBackupStagingName);
  if (::unlink(staging.c_str()) != 0 && errno != ENOENT) ThrowErrno("cannot remove", staging, errno);
  if (::link(data.c_str(), staging.c_str()) != 0) ThrowErrno("cannot link settings backup", staging, errno);
  if (::rename(staging.c_str(), backup.c_str()) != 0) {
    int err = errno;
    ::unlink(staging.c_str());
    ThrowErrno("cannot replace settings backup", backup, err);
  }
}

void SyncFolder(const fs::path& folder) {
  UniqueFd fd = OpenFolder(folder);
  if (!fd || ::fsync(fd.get()) != 0) {
    // The new file is in place but may not survive a crash; say so rather than pretend.
    ThrowErrno("settings replaced but cannot flush folder", folder, errno);
  }
}

}  // namespace

FileSettingsStore::FileSettingsStore(std::filesystem::path config_root) {
  if (config_root.empty()) throw SettingsError("empty settings folder path");
  // Absolute now, so a later chdir cannot move the store.
  config_root_ = fs::absolute(config_root).lexically_normal();
}

std::filesystem::path FileSettingsStore::DefaultConfigRoot() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return fs::path(home) / ".config";
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir) / ".config";
  }
  throw SettingsError("cannot find the settings folder: neither XDG_CONFIG_HOME nor HOME is set");
}

std::filesystem::path FileSettingsStore::ApplicationFolder(const std::string& application) const {
  return config_root_ / FolderName(application);
}

void FileSettingsStore::Notify(SettingsNotice notice, std::string identity) {
  // Saves may run on a worker thread while the window reads.
  std::lock_guard<std::mutex> hold(notices_mutex_);
  if (told_.insert(std::move(identity)).second) notices_.push_back(std::move(notice));
}

std::optional<SettingsNotice> FileSettingsStore::TakeNotice() {
  std::lock_guard<std::mutex> hold(notices_mutex_);
  if (notices_.empty()) return std::nullopt;
  SettingsNotice notice = std::move(notices_.front());
  notices_.pop_front();
  return notice;
}

template <class Read>
auto FileSettingsStore::Reading(const fs::path& file, Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const UnreadableError& e) {
    Notify({SettingsNotice::Kind::kUnreadable, file.string(), "", UnreadableReason(e.err())},
           "unreadable " + file.string() + " " + std::to_string(e.err()));
    throw;
  }
}

bool FileSettingsStore::Repair(const std::string& application) {
  try {
    Change(application, {}, true);
    return true;
  } catch (const SettingsError&) {
    return false;
  }
}

std::optional<SettingsDocument> FileSettingsStore::ReadOne(const std::string& application,
                                                          const std::string& section) {
  const fs::path data = ApplicationFolder(application) / kDataName;
  RequireUtf8(section, "settings section name");
  auto load = [&] { return Load(data, section); };
  Stored stored = Reading(data, load);
  if (stored.damaged) {
    if (Repair(application)) {
      stored = Reading(data, load);
    } else {
      Notify({SettingsNotice::Kind::kDamaged, data.string(), "", ""}, stored.identity);
    }
  }
  return std::move(stored.document);
}

std::string FileSettingsStore::ReadSetting(const std::string& application, const std::string& section,
                                           const std::string& key, long long default_number) {
  RequireUtf8(key, "settings key");
  const auto document = ReadOne(application, section);
  if (document) {
    if (const std::string* value = document->FindValue(section, key)) return *value;
  }
  return std::to_string(default_number);
}

void FileSettingsStore::WriteSetting(const std::string& application, const std::string& section,
                                     const std::string& key, const std::string& value) {
  Apply(application, {SettingsChange::Write(section, key, value)});
}

std::optional<FavoritesTable> FileSettingsStore::ReadSection(const std::string& application,
                                                             const std::string& section) {
  const auto document = ReadOne(application, section);
  if (!document) return std::nullopt;
  const SettingsDocument::Section* found = document->FindSection(section);
  if (!found || found->entries.empty()) return std::nullopt;
  return found->entries;
}

void FileSettingsStore::DeleteSection(const std::string& application, const std::string& section) {
  Apply(application, {SettingsChange::DeleteSection(section)});
}

void FileSettingsStore::Apply(const std::string& application, const std::vector<SettingsChange>& changes) {
  Change(application, changes, false);
}

void FileSettingsStore::Change(const std::string& application, const std::vector<SettingsChange>& changes,
                               bool repair) {
  const std::string folder_name = FolderName(application);
  const fs::path folder = config_root_ / folder_name;
  // Refuse bad text before anything on disk is touched.
  for (const SettingsChange& change : changes) {
    RequireUtf8(change.section, "settings section name");
    if (change.kind == SettingsChange::Kind::kWrite) {
      RequireUtf8(change.key, "settings key");
      RequireUtf8(change.value, "settings value");
    }
  }

  UniqueFd folder_fd = OpenFolder(folder);
  if (!folder_fd) {
    if (errno != ENOENT) ThrowErrno("cannot open settings folder", folder, errno);
    // Nothing stored yet: a batch that changes nothing must not create files.
    SettingsDocument empty;
    if (repair || !empty.Apply(changes)) return;
    MakeFolders(config_root_);
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      ThrowErrno("cannot create settings folder", folder, errno);
    }
    folder_fd = OpenFolder(folder);
    if (!folder_fd) ThrowErrno("cannot open settings folder", folder, errno);
  }
  EnforceMode(folder_fd.get(), kFolderMode, folder);

  MoveAsideIfOdd(folder, kLockName);
  const fs::path lock_path = folder / kLockName;
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, kFileMode));
  if (!lock) ThrowErrno("cannot open settings lock", lock_path, errno);
  Lock(lock.get(), lock_path, lock_wait_);
  // Only now is the file known not to change under us.
  RemoveStaleTemporaries(folder, kTempPrefix, true);
  const fs::path data = folder / kDataName;
  const DataPath target = Reading(data, [&] { return ResolveData(data); });
  const fs::path target_folder = target.path.parent_path();
  const std::string target_prefix = target.path.filename().string() + ".tmp-";
  if (target.linked) RemoveStaleTemporaries(target_folder, target_prefix, false);
  Stored stored = Reading(data, [&] { return Load(target.path, std::nullopt); });
  if (stored.exists() && !target.linked) EnforceMode(stored.fd.get(), kFileMode, data);

  SettingsDocument document = stored.document ? std::move(*stored.document) : SettingsDocument{};
  if (!document.Apply(changes) && !stored.damaged) return;

  std::string text = SerializeSettingsFile(document, folder_name);
  if (text.size() > kMaxSettingsFileSize) {
    throw SettingsError("設定ファイルが上限の " + std::to_string(kMaxSettingsFileSize >> 20) +
                        " MiB を超えるため保存できません。");
  }
  TempFile temp(target_folder, target.linked ? target_prefix : std::string(kTempPrefix));
  temp.Fill(text, target.linked && stored.exists() ? stored.mode : kFileMode);
  text = std::string();
  fs::path kept;
  if (stored.damaged) {
    kept = SetAside(folder, stored, target);
  } else if (stored.exists()) {
    KeepBackup(folder, stored, target);
  }
  temp.RenameTo(target.path);
  SyncFolder(target_folder);
  if (target.linked) SyncFolder(folder);
  if (stored.damaged) Notify({SettingsNotice::Kind::kDamaged, data.string(), kept.string(), ""}, stored.identity);
}

}  // namespace vellor
