#include "settings/FileSettingsStore.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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
// Far beyond any real settings file; past it the file is treated as damaged
// rather than read into memory.
constexpr off_t kMaxDataSize = off_t{64} << 20;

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

// What is on disk for one application.
struct Stored {
  UniqueFd fd;  // the data file, while it exists
  std::optional<SettingsDocument> document;  // nullopt: missing or unusable
  bool exists() const { return static_cast<bool>(fd); }
  bool damaged() const { return exists() && !document; }
};

Stored Load(const fs::path& file) {
  Stored stored;
  // O_NONBLOCK: a FIFO planted in place of the file must not hang us.
  stored.fd = UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!stored.fd) {
    if (errno == ENOENT || errno == ENOTDIR) return stored;
    ThrowErrno("cannot open settings file", file, errno);
  }
  struct stat st;
  if (::fstat(stored.fd.get(), &st) != 0) ThrowErrno("cannot inspect settings file", file, errno);
  if (!S_ISREG(st.st_mode)) ThrowErrno("cannot read settings file", file, EINVAL);
  if (st.st_size > kMaxDataSize) return stored;

  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // The file may have grown since fstat (a foreign writer); keep reading up to the cap.
      if (bytes.size() >= static_cast<std::size_t>(kMaxDataSize)) return stored;
      bytes.resize(bytes.size() + 4096);
    }
    ssize_t got = ::read(stored.fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot read settings file", file, errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  stored.document = ParseSettingsFile(bytes);
  return stored;
}

// A temporary file in the target folder that is removed again unless it was
// renamed into place.
class TempFile {
 public:
  explicit TempFile(const fs::path& folder) {
    std::string pattern = (folder / (std::string(kTempPrefix) + "XXXXXX")).string();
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

  // Writes, flushes and closes; throws on any failure.
  void Fill(const std::string& bytes) {
    EnforceMode(fd_.get(), kFileMode, path_);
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
void RemoveStaleTemporaries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kTempPrefix, 0) == 0 || name == kBackupStagingName) ::unlink(it->path().c_str());
  }
}

// Gives an unreadable data file a second, unused name, so replacing the data
// file cannot destroy what the user had.
void SetAside(const fs::path& folder) {
  const fs::path data = folder / kDataName;
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int attempt = 1; attempt < 10000; ++attempt) {
    std::string name = kAsidePrefix + std::string(stamp);
    if (attempt > 1) name += "-" + std::to_string(attempt);
    const fs::path aside = folder / name;
    if (::link(data.c_str(), aside.c_str()) == 0) return;
    if (errno != EEXIST) ThrowErrno("cannot keep damaged settings file as", aside, errno);
  }
  ThrowErrno("cannot find a free name to keep damaged settings file", data, EEXIST);
}

// Makes the current data file the backup, without the data file ever
// disappearing: a second link to it replaces the old backup in one rename.
void KeepBackup(const fs::path& folder) {
  const fs::path data = folder / kDataName;
  const fs::path staging = folder / kBackupStagingName;
  const fs::path backup = folder / kBackupName;
  if (::unlink(staging.c_str()) != 0 && errno != ENOENT) ThrowErrno("cannot remove", staging, errno);
  if (::link(data.c_str(), staging.c_str()) != 0) ThrowErrno("cannot link settings backup", staging, errno);
  if (::rename(staging.c_str(), backup.c_str()) != 0) {
    int err = errno;
    ::unlink(staging.c_str());
    ThrowErrno("cannot replace settings backup", backup, err);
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

std::string FileSettingsStore::ReadSetting(const std::string& application, const std::string& section,
                                           const std::string& key, long long default_number) {
  const fs::path folder = ApplicationFolder(application);
  RequireUtf8(section, "settings section name");
  RequireUtf8(key, "settings key");
  const Stored stored = Load(folder / kDataName);
  if (stored.document) {
    if (const std::string* value = stored.document->FindValue(section, key)) return *value;
  }
  return std::to_string(default_number);
}

void FileSettingsStore::WriteSetting(const std::string& application, const std::string& section,
                                     const std::string& key, const std::string& value) {
  Apply(application, {SettingsChange::Write(section, key, value)});
}

std::optional<FavoritesTable> FileSettingsStore::ReadSection(const std::string& application,
                                                             const std::string& section) {
  const fs::path folder = ApplicationFolder(application);
  RequireUtf8(section, "settings section name");
  const Stored stored = Load(folder / kDataName);
  if (!stored.document) return std::nullopt;
  const SettingsDocument::Section* found = stored.document->FindSection(section);
  if (!found || found->entries.empty()) return std::nullopt;
  return found->entries;
}

void FileSettingsStore::DeleteSection(const std::string& application, const std::string& section) {
  Apply(application, {SettingsChange::DeleteSection(section)});
}

void FileSettingsStore::Apply(const std::string& application, const std::vector<SettingsChange>& changes) {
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
    if (!empty.Apply(changes)) return;
    MakeFolders(config_root_);
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      ThrowErrno("cannot create settings folder", folder, errno);
    }
    folder_fd = OpenFolder(folder);
    if (!folder_fd) ThrowErrno("cannot open settings folder", folder, errno);
  }
  EnforceMode(folder_fd.get(), kFolderMode, folder);

  const fs::path lock_path = folder / kLockName;
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, kFileMode));
  if (!lock) ThrowErrno("cannot open settings lock", lock_path, errno);
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) ThrowErrno("cannot lock", lock_path, errno);
  }
  // Only now is the file known not to change under us.
  RemoveStaleTemporaries(folder);
  const fs::path data = folder / kDataName;
  Stored stored = Load(data);
  if (stored.exists()) EnforceMode(stored.fd.get(), kFileMode, data);

  SettingsDocument document = stored.document.value_or(SettingsDocument{});
  if (!document.Apply(changes)) return;

  TempFile temp(folder);
  temp.Fill(SerializeSettingsFile(document, folder_name));
  if (stored.damaged()) {
    SetAside(folder);
  } else if (stored.exists()) {
    KeepBackup(folder);
  }
  temp.RenameTo(data);
  if (::fsync(folder_fd.get()) != 0) {
    // The new file is in place but may not survive a crash; say so rather than pretend.
    ThrowErrno("settings replaced but cannot flush folder", folder, errno);
  }
}

}  // namespace vellor
