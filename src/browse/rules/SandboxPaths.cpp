#include "browse/rules/SandboxPaths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vellor {
namespace {

constexpr char kPrefix[] = "Vellor+: ";
// What the XDG rules take for an unset XDG_DATA_DIRS.
constexpr char kDefaultDataDirs[] = "/usr/local/share/:/usr/share/";

// A path below a base folder that the sandbox binds when it exists; the
// engine creates the ones marked as folders itself.
struct Child {
  const char* name;
  bool folder = false;
};

// What the engine binds below each base folder (WebKitGTK 2.50: its audio,
// font, theme, media-key and D-Bus proxy folders, and its website data).
const std::vector<Child> kHomeChildren = {{".pulse"},       {".asoundrc"}, {".sndio"},
                                          {".fontconfig"}, {".fonts.conf"}, {".fonts"},
                                          {".themes"},     {".icons"}};
const std::vector<Child> kConfigChildren = {{"pulse"}, {"fontconfig"}, {".fonts.conf.d"},
                                            {"gtk-3.0"}};
const std::vector<Child> kDataChildren = {{"vellorplus", true}, {"vellorplus/mediakeys/v1", true},
                                          {"fonts"},            {"themes"},
                                          {"gstreamer-1.0"}};
const std::vector<Child> kCacheChildren = {{"fontconfig"}, {"vellorplus", true}};
const std::vector<Child> kRuntimeChildren = {{"pulse"}, {"webkitgtk", true}};

// Variables naming one path the sandbox binds, and lists of them.
const char* const kPathVariables[] = {"PULSE_CLIENTCONFIG", "PULSE_SERVER",
                                      "GST_PLUGIN_SCANNER"};
const char* const kPathListVariables[] = {"GST_PLUGIN_PATH_1_0", "GST_PLUGIN_PATH",
                                          "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH",
                                          "LD_LIBRARY_PATH"};

bool Binds(const PathFacts& facts) { return facts.error == 0 || facts.error == ENOENT; }

std::string Join(const std::string& base, const std::string& name) {
  if (!base.empty() && base.back() == '/') return base + name;
  return base + "/" + name;
}

// Why a base folder cannot be used, or "" when it can.
std::string FolderProblem(const std::string& path, const std::vector<Child>& children,
                          const PathProbe& probe) {
  if (path.empty() || path[0] != '/') return "絶対パスではありません";
  const PathFacts self = probe(path);
  if (!Binds(self)) return DescribeProblem(self);
  if (self.error == 0 && !self.folder) return "フォルダーではありません";
  for (const Child& child : children) {
    const PathFacts facts = probe(Join(path, child.name));
    std::string why;
    if (!Binds(facts))
      why = DescribeProblem(facts);
    else if (child.folder && facts.error == 0 && !facts.folder)
      why = "フォルダーではありません";
    if (!why.empty()) return "中の「" + std::string(child.name) + "」: " + why;
  }
  return "";
}

std::string Unusable(const std::string& variable, const std::string& value,
                     const std::string& why) {
  return kPrefix + variable + " の「" + value + "」は使えません (" + why + ")。";
}

class Planner {
 public:
  explicit Planner(const FolderContext& context) : c_(context) {}

  EnvironmentPlan Run() {
    // First: without XAUTHORITY the sandbox binds $HOME/.Xauthority instead.
    PlanPath("XAUTHORITY");
    const std::string home = PlanHome();
    PlanBase("XDG_CONFIG_HOME", Join(home, ".config"), kConfigChildren);
    PlanBase("XDG_DATA_HOME", Join(home, ".local/share"), kDataChildren);
    // Without a runtime folder GLib and the engine use the cache folder in its
    // place, so the cache folder must then hold what the runtime folder would.
    std::vector<Child> cache = kCacheChildren;
    if (!PlanRuntime()) cache.insert(cache.end(), kRuntimeChildren.begin(), kRuntimeChildren.end());
    PlanBase("XDG_CACHE_HOME", Join(home, ".cache"), cache);
    for (const char* variable : kPathVariables) PlanPath(variable);
    for (const char* variable : kPathListVariables) PlanPathList(variable);
    PlanDataDirs();
    return std::move(plan_);
  }

 private:
  // The value as the rest of start-up will see it.
  std::optional<std::string> Read(const std::string& name) const {
    for (auto it = plan_.changes.rbegin(); it != plan_.changes.rend(); ++it)
      if (it->name == name) return it->value;
    auto value = c_.read(name);
    if (value && value->empty()) return std::nullopt;  // empty counts as unset
    return value;
  }

  void Change(const std::string& name, std::optional<std::string> value, std::string note) {
    plan_.changes.push_back({name, std::move(value)});
    plan_.notes.push_back(std::move(note));
  }

  // A private folder for this run, noted; "" when none could be made.
  std::string PrivateFolder(const std::string& variable, const std::string& shown,
                            const std::string& why) {
    std::string folder = c_.make_private_folder ? c_.make_private_folder(variable) : "";
    if (folder.empty()) {
      plan_.notes.push_back(Unusable(variable, shown, why) + "代わりのフォルダーも作れません。");
      return "";
    }
    Change(variable, folder,
           Unusable(variable, shown, why) + "この実行だけの一時フォルダー「" + folder +
               "」を使います。");
    return folder;
  }

  std::vector<Child> HomeChildren() const {
    std::vector<Child> children = kHomeChildren;
    if (!Read("XAUTHORITY")) children.push_back({".Xauthority"});
    return children;
  }

  std::string PlanHome() {
    const auto children = HomeChildren();
    // An empty HOME would put the profile in the working folder (GLib takes
    // it as given); it is as unusable as one under a file.
    if (const auto raw = c_.read("HOME"); raw && raw->empty()) {
      if (FolderProblem(c_.account_home, children, c_.probe).empty()) {
        Change("HOME", c_.account_home,
               Unusable("HOME", "", "空です") + "代わりに「" + c_.account_home + "」を使います。");
        return c_.account_home;
      }
      std::string folder = PrivateFolder("HOME", "", "空です");
      if (!folder.empty()) return folder;
    }
    const auto set = Read("HOME");
    const std::string current = set ? *set : c_.account_home;
    const std::string why = FolderProblem(current, children, c_.probe);
    if (why.empty()) return current;
    if (set && *set != c_.account_home && FolderProblem(c_.account_home, children, c_.probe).empty()) {
      Change("HOME", c_.account_home,
             Unusable("HOME", current, why) + "代わりに「" + c_.account_home + "」を使います。");
      return c_.account_home;
    }
    std::string folder = PrivateFolder("HOME", current, why);
    return folder.empty() ? current : folder;
  }

  void PlanBase(const std::string& variable, const std::string& fallback,
                const std::vector<Child>& children) {
    const auto set = Read(variable);
    if (set) {
      const std::string why = FolderProblem(*set, children, c_.probe);
      if (why.empty()) return;
      if (FolderProblem(fallback, children, c_.probe).empty()) {
        Change(variable, std::nullopt,
               Unusable(variable, *set, why) + "代わりに「" + fallback + "」を使います。");
        return;
      }
      PrivateFolder(variable, *set, why);
      return;
    }
    const std::string why = FolderProblem(fallback, children, c_.probe);
    if (!why.empty()) PrivateFolder(variable, fallback, why);
  }

  // Whether a runtime folder stays set.
  bool PlanRuntime() {
    const auto set = Read("XDG_RUNTIME_DIR");
    if (!set) return false;
    std::string why = FolderProblem(*set, kRuntimeChildren, c_.probe);
    if (why.empty()) {
      // It must exist and be the user's (after su, say, it is the first
      // user's). A folder open to others is still taken: the display
      // server's socket may be in it, and the sandbox can bind it.
      const PathFacts facts = c_.probe(*set);
      if (facts.error == ENOENT)
        why = "ありません";
      else if (facts.owner != c_.uid)
        why = "ほかのユーザーのフォルダーです";
    }
    if (why.empty()) return true;
    Change("XDG_RUNTIME_DIR", std::nullopt,
           Unusable("XDG_RUNTIME_DIR", *set, why) + "代わりにキャッシュフォルダーを使います。");
    return false;
  }

  void PlanPath(const std::string& variable) {
    const auto set = Read(variable);
    if (!set) return;
    std::string path = *set;
    if (variable == "PULSE_SERVER") {
      // Only a local socket is bound; a network server is not a path.
      if (path.rfind("unix:", 0) != 0) return;
      path = path.substr(5);
    }
    const PathFacts facts = c_.probe(path);
    if (Binds(facts)) return;
    Change(variable, std::nullopt,
           Unusable(variable, *set, DescribeProblem(facts)) + variable + " を外して起動します。");
  }

  void PlanPathList(const std::string& variable) {
    const auto set = Read(variable);
    if (!set) return;
    std::string kept;
    bool first = true, changed = false;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = set->find(':', start);
      const std::string entry = set->substr(start, end == std::string::npos ? end : end - start);
      const PathFacts facts = entry.empty() ? PathFacts{ENOENT} : c_.probe(entry);
      if (Binds(facts)) {
        kept += (first ? "" : ":") + entry;
        first = false;
      } else {
        changed = true;
        plan_.notes.push_back(Unusable(variable, entry, DescribeProblem(facts)) +
                              "その項目を外して起動します。");
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (changed) plan_.changes.push_back({variable, kept});
  }

  // The system data folders hold the MIME database images are recognised
  // by: an empty list, or one of folders that do not exist, means the
  // default list, as it does when unset.
  void PlanDataDirs() {
    const auto raw = c_.read("XDG_DATA_DIRS");
    if (!raw) return;
    if (raw->empty()) {
      Change("XDG_DATA_DIRS", std::nullopt,
             std::string(kPrefix) + "XDG_DATA_DIRS が空です。既定の「" + kDefaultDataDirs +
                 "」を使います。");
      return;
    }
    std::string kept, dropped;
    bool has_mime = false;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = raw->find(':', start);
      const std::string entry = raw->substr(start, end == std::string::npos ? end : end - start);
      if (!entry.empty()) {
        const PathFacts facts = c_.probe(entry);
        if (facts.error == 0 && facts.folder)
          kept += (kept.empty() ? "" : ":") + entry;
        else
          dropped += (dropped.empty() ? "「" : "、「") + entry + "」";
        if (facts.error == 0 && facts.folder && c_.probe(Join(entry, "mime")).folder) has_mime = true;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (kept.empty()) {
      Change("XDG_DATA_DIRS", std::nullopt,
             std::string(kPrefix) + "XDG_DATA_DIRS の" + dropped + "はフォルダーではありません。既定の「" +
                 kDefaultDataDirs + "」を使います。");
      return;
    }
    // Without a MIME database no image can be read (and GTK ends the program
    // for its own icons): the default folders come last.
    std::string note;
    if (!dropped.empty()) note = "XDG_DATA_DIRS の" + dropped + "はフォルダーではありません。その項目を外します。";
    if (!has_mime) {
      kept += std::string(":") + kDefaultDataDirs;
      note += "XDG_DATA_DIRS のフォルダーに MIME データベースがないため、既定の「" +
              std::string(kDefaultDataDirs) + "」を後ろに加えます。";
    }
    if (note.empty()) return;
    Change("XDG_DATA_DIRS", kept, kPrefix + note);
  }

  const FolderContext& c_;
  EnvironmentPlan plan_;
};

}  // namespace

PathFacts LookUpPath(const std::string& path) {
  PathFacts facts;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    facts.error = errno;
    return facts;
  }
  facts.folder = S_ISDIR(st.st_mode);
  facts.owner = st.st_uid;
  facts.mode = st.st_mode & 07777;
  return facts;
}

std::string DescribeProblem(const PathFacts& facts) {
  switch (facts.error) {
    case 0:
      return facts.folder ? "" : "フォルダーではありません";
    case ENOENT:
      return "ありません";
    case ENOTDIR:
      return "途中にフォルダーでないものがあります";
    case ELOOP:
      return "シンボリックリンクが循環しています";
    case EACCES:
    case EPERM:
      return "アクセスが許されていません";
    case ENAMETOOLONG:
      return "パスが長すぎます";
    default:
      return "調べられません (errno " + std::to_string(facts.error) + ")";
  }
}

EnvironmentPlan PlanFolders(const FolderContext& context) { return Planner(context).Run(); }

std::optional<std::string> SocketFolder(const std::string& address) {
  if (address.rfind("unix:", 0) != 0) return std::nullopt;
  const std::size_t at = address.find("path=");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + 5;
  const std::size_t end = address.find(',', start);
  const std::string path = address.substr(start, end == std::string::npos ? end : end - start);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace vellor
