// The real program started in the environments users meet: broken bus
// addresses, folders lying under files, no display. Each must show its window
// with the start page from the sandboxed engine, keep accessibility working
// whenever a bus answers, and save its place when SIGTERM ends it.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "LoopbackServer.h"
#include "TestDisplay.h"
#include "browse/engine/ProfileFiles.h"
#include "settings/FileSettingsStore.h"

// Last: Xlib's macros break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace vellor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FreshFolder;
using test::RunUntil;

constexpr char kStartTitle[] = "スタートページ - Vellor+";
constexpr unsigned kRoleDocumentWeb = 95;  // ATSPI_ROLE_DOCUMENT_WEB

using Changes = std::map<std::string, std::optional<std::string>>;

// A process of ours with its stderr collected.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const Changes& changes, const std::string& cwd = "") {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      env[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    }
    for (const auto& [name, value] : changes) {
      if (value)
        env[name] = *value;
      else
        env.erase(name);
    }
    std::vector<std::string> flat;
    for (const auto& [k, v] : env) flat.push_back(k + "=" + v);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::dup2(fds[1], 2);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      std::vector<char*> args, envp;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      for (auto& e : flat) envp.push_back(const_cast<char*>(e.c_str()));
      args.push_back(nullptr);
      envp.push_back(nullptr);
      ::execvpe(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    err_ = fds[0];
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(err_);
  }

  pid_t pid() const { return pid_; }

  const std::string& Stderr() {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(err_, buffer, sizeof buffer)) > 0) err_text_.append(buffer, got);
    return err_text_;
  }

  // The wait status once the process has ended.
  std::optional<int> ExitStatus() {
    int status;
    if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_;
  }

  bool Ended(std::chrono::milliseconds timeout = 20s) {
    return RunUntil([&] { return ExitStatus().has_value(); }, timeout);
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string err_text_;
  std::optional<int> status_;
};

// The titles of the process's shown top-level windows.
std::vector<std::string> ShownTitles(Display* display, pid_t pid) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  std::vector<std::string> titles;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return titles;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom name_atom = XInternAtom(display, "_NET_WM_NAME", False);
  for (unsigned i = 0; i < count; ++i) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool ours = XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &n, &after, &data) == Success &&
                n == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
    if (data) XFree(data);
    XWindowAttributes attributes;
    if (!ours || !XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable)
      continue;
    data = nullptr;
    if (XGetWindowProperty(display, children[i], name_atom, 0, 1024, False, AnyPropertyType, &type,
                           &format, &n, &after, &data) == Success &&
        data)
      titles.emplace_back(reinterpret_cast<char*>(data), n);
    else
      titles.emplace_back();
    if (data) XFree(data);
  }
  XFree(children);
  return titles;
}

// The title of a shown top-level window of the process, if any.
std::optional<std::string> ShownTitle(Display* display, pid_t pid) {
  const auto titles = ShownTitles(display, pid);
  if (titles.empty()) return std::nullopt;
  return titles.front();
}

bool ShowsWindowTitled(Display* display, pid_t pid, const std::string& title) {
  const auto titles = ShownTitles(display, pid);
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

GDBusConnection* BusAt(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

GVariant* Call(GDBusConnection* bus, const std::string& name, const std::string& path,
               const char* interface, const char* method, GVariant* args, const char* type) {
  return g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, args,
                                     G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                     nullptr);
}

using Node = std::pair<std::string, std::string>;  // bus name, object path

std::vector<Node> Children(GDBusConnection* bus, const Node& node) {
  std::vector<Node> out;
  GVariant* reply = Call(bus, node.first, node.second, "org.a11y.atspi.Accessible", "GetChildren",
                         nullptr, "(a(so))");
  if (!reply) return out;
  GVariantIter* iter;
  const gchar *name, *path;
  g_variant_get(reply, "(a(so))", &iter);
  while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) out.push_back({name, path});
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

std::string NameOf(GDBusConnection* bus, const Node& node) {
  GVariant* reply =
      Call(bus, node.first, node.second, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
  if (!reply) return "";
  GVariant* value;
  g_variant_get(reply, "(v)", &value);
  std::string name = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(value, nullptr)
                         : "";
  g_variant_unref(value);
  g_variant_unref(reply);
  return name;
}

unsigned RoleOf(GDBusConnection* bus, const Node& node) {
  GVariant* reply =
      Call(bus, node.first, node.second, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)");
  if (!reply) return 0;
  unsigned role;
  g_variant_get(reply, "(u)", &role);
  g_variant_unref(reply);
  return role;
}

// The objects a web process puts on the bus: all of them sit side by side
// below one path.
std::vector<Node> WebObjects(GDBusConnection* bus, const std::string& owner) {
  const std::string base = "/org/a11y/webkit/accessible";
  std::vector<Node> out;
  GVariant* reply = Call(bus, owner, base, "org.freedesktop.DBus.Introspectable", "Introspect",
                         nullptr, "(s)");
  if (!reply) return out;
  const gchar* xml;
  g_variant_get(reply, "(&s)", &xml);
  if (GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr)) {
    for (GDBusNodeInfo** node = info->nodes; node && *node; ++node)
      out.push_back({owner, base + "/" + (*node)->path});
    g_dbus_node_info_unref(info);
  }
  g_variant_unref(reply);
  return out;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto end = line.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream rest(line.substr(end + 2));
  char state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// Whether a bus name belongs to the process or one below it.
bool OwnedBy(GDBusConnection* bus, const std::string& name, pid_t ancestor) {
  GVariant* reply = Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                         g_variant_new("(s)", name.c_str()), "(u)");
  if (!reply) return false;
  guint32 pid;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  for (pid_t p = static_cast<pid_t>(pid); p > 1; p = ParentOf(p))
    if (p == ancestor) return true;
  return false;
}

// Whether the program's window is on the accessibility bus, and the page the
// sandboxed engine shows as well (its web process speaks for itself, through
// the engine's proxy), under the page's title.
bool PageIsAccessible(GDBusConnection* bus, pid_t program, const std::string& page_title) {
  const Node desktop{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
  bool window = false;
  for (const Node& app : Children(bus, desktop)) {
    window |= NameOf(bus, app) == "vellorplus" && OwnedBy(bus, app.first, program); 
  }
  if (!window) return false;
  GVariant* reply = Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ListNames", nullptr, "(as)");
  if (!reply) return false;
  std::vector<std::string> names;
  GVariantIter* iter;
  const gchar* name;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) names.push_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  for (const std::string& owner : names) {
    if (owner.find(".Sandboxed.WebProcess-") == std::string::npos ||
        !OwnedBy(bus, owner, program))
      continue;
    // The engine builds the page's objects as a reader walks down to them.
    std::vector<std::pair<Node, int>> todo;
    for (const Node& root : WebObjects(bus, owner)) todo.push_back({root, 0});
    while (!todo.empty()) {
      auto [node, depth] = todo.back();
      todo.pop_back();
      if (RoleOf(bus, node) == kRoleDocumentWeb && NameOf(bus, node) == page_title) return true;
      if (depth < 3)
        for (const Node& child : Children(bus, node)) todo.push_back({child, depth + 1});
    }
  }
  return false;
}

// How many of the objects of the program's own window (not the page's) on
// the accessibility bus are named `text`: a bar's message is one.
int NamedInWindow(GDBusConnection* bus, pid_t program, const std::string& text) {
  const Node desktop{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
  int named = 0;
  for (const Node& app : Children(bus, desktop)) {
    if (NameOf(bus, app) != "vellorplus" || !OwnedBy(bus, app.first, program)) continue;
    std::vector<std::pair<Node, int>> todo = {{app, 0}};
    while (!todo.empty()) {
      auto [node, depth] = todo.back();
      todo.pop_back();
      named += NameOf(bus, node) == text;
      if (depth < 30)
        for (const Node& child : Children(bus, node))
          if (child.first == app.first) todo.push_back({child, depth + 1});
    }
  }
  return named;
}

// A session bus of the test's own, started with its services (the
// accessibility bus launcher among them).
struct SessionBus {
  std::unique_ptr<Child> daemon;
  std::string address;

  void Start(const fs::path& runtime) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Without DISPLAY, so that its accessibility launcher leaves the root
    // window alone: the cases set that themselves.
    daemon = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                 "--print-address=" + std::to_string(fds[1])},
        Changes{{"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", runtime.string()}});
    ::close(fds[1]);
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(fds[0]);
    ASSERT_FALSE(address.empty());
  }
};

// Answers org.a11y.Bus.GetAddress on a bus with a fixed address, as a
// launcher whose runtime folder was removed would.
class FakeAccessibilityLauncher {
 public:
  FakeAccessibilityLauncher(const std::string& bus_address, std::string answer)
      : answer_(std::move(answer)) {
    bus_ = BusAt(bus_address);
    static const char kXml[] =
        "<node><interface name='org.a11y.Bus'><method name='GetAddress'>"
        "<arg type='s' direction='out'/></method></interface></node>";
    info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
            GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<FakeAccessibilityLauncher*>(data);
          g_dbus_method_invocation_return_value(invocation,
                                                g_variant_new("(s)", self->answer_.c_str()));
        },
        nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/org/a11y/bus", info_->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* reply = Call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "RequestName",
                           g_variant_new("(su)", "org.a11y.Bus", 0u), "(u)");
    if (reply) g_variant_unref(reply);
  }
  ~FakeAccessibilityLauncher() {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(info_);
  }

 private:
  std::string answer_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
};

// What a case's environment holds.
enum class Bus { kNone, kSession, kFakeSession };
enum class RootBus { kNone, kWorking, kDead };

struct StartCase {
  const char* name;
  Bus session = Bus::kNone;
  RootBus root = RootBus::kNone;
  // Changes on top of a fresh profile; "@dead" is a bus address whose folder
  // does not exist, "@hung" one that takes connections and never answers,
  // "@file" a regular file, "@a11y" the working accessibility bus.
  Changes env = {};
  // Text that must be on stderr ("" for nothing).
  const char* says = "";
  bool accessible = false;  // the page is reachable on the accessibility bus
  int lines = 1;            // lines on stderr when it says something
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartTest : public testing::TestWithParam<StartCase> {
 protected:
  static void SetUpTestSuite() {
    display_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(display_);
    fs::path runtime = FreshFolder();
    ::chmod(runtime.c_str(), 0700);
    session_ = new SessionBus;
    session_->Start(runtime);
    GDBusConnection* bus = BusAt(session_->address);
    ASSERT_TRUE(bus);
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                    "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                    G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, nullptr);
    ASSERT_TRUE(reply) << "no accessibility bus launcher";
    const gchar* address;
    g_variant_get(reply, "(&s)", &address);
    a11y_address_ = new std::string(address);
    g_variant_unref(reply);
    g_object_unref(bus);
    fake_session_ = new SessionBus;
    fake_session_->Start(FreshFolder());
    // Connections wait in its backlog for ever.
    hung_path_ = new std::string((FreshFolder() / "bus").string());
    hung_socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::snprintf(where.sun_path, sizeof where.sun_path, "%s", hung_path_->c_str());
    ASSERT_EQ(::bind(hung_socket_, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::listen(hung_socket_, 64), 0);
  }
  static void TearDownTestSuite() {
    delete session_;
    delete fake_session_;
    ::close(hung_socket_);
    delete hung_path_;
    XCloseDisplay(display_);
  }

  // A fresh profile, the bus variables cleared and accessibility not
  // switched off (as the test process has it).
  Changes Profile() {
    const fs::path home = FreshFolder();
    for (const char* sub : {".config", ".cache", ".local/share", "run"})
      fs::create_directories(home / sub);
    ::chmod((home / "run").c_str(), 0700);
    config_ = home / ".config";
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", config_.string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"AT_SPI_BUS_ADDRESS", std::nullopt},
            {"NO_AT_BRIDGE", std::nullopt},
            {"WEBKIT_A11Y_BUS_ADDRESS", std::nullopt},
            {"GTK_A11Y", std::nullopt}};
  }

  void SetRootBus(const std::optional<std::string>& address) {
    const Atom atom = XInternAtom(display_, "AT_SPI_BUS", False);
    if (address)
      XChangeProperty(display_, DefaultRootWindow(display_), atom, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(address->data()),
                      static_cast<int>(address->size()));
    else
      XDeleteProperty(display_, DefaultRootWindow(display_), atom);
    XSync(display_, False);
  }

  void TearDown() override {
    SetRootBus(std::nullopt);
    if (!user_home_.empty()) fs::remove_all(user_home_);
  }

  // Waits for the window with the start page; false if the process ended
  // or it did not come.
  bool StartPageShown(Child& child) {
    return RunUntil(
        [&] { return child.ExitStatus() || ShownTitle(display_, child.pid()) == kStartTitle; }, 30s) &&
           !child.ExitStatus();
  }

  // Sends the signal and waits for the end: exit status 0 is a clean end.
  static testing::AssertionResult EndsCleanlyOn(Child& child, int signal = SIGTERM) {
    ::kill(child.pid(), signal);
    if (!child.Ended()) return testing::AssertionFailure() << "still running";
    const int status = *child.ExitStatus();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << status << "\n" << child.Stderr();
  }

  // Another account: nobody, with a home of its own (removed by TearDown).
  static constexpr uid_t kNobody = 65534;
  Changes UserProfile() {
    char tmpl[] = "/tmp/vellor-user-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    user_home_ = tmpl;
    fs::create_directories(user_home_ / ".config");
    for (const fs::path& p : {user_home_, user_home_ / ".config"})
      if (::chown(p.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown");
    Changes env = Profile();
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
      env[var] = std::nullopt;
    env["HOME"] = user_home_.string();
    return env;
  }
  static std::vector<std::string> AsUser() {
    return {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
            "--clear-groups", std::getenv("VELLOR_BINARY")};
  }

  static Display* display_;
  static SessionBus* session_;
  static SessionBus* fake_session_;
  static std::string* a11y_address_;
  static std::string* hung_path_;
  static int hung_socket_;
  fs::path config_;
  fs::path user_home_;
};

Display* StartTest::display_ = nullptr;
SessionBus* StartTest::session_ = nullptr;
SessionBus* StartTest::fake_session_ = nullptr;
std::string* StartTest::a11y_address_ = nullptr;
std::string* StartTest::hung_path_ = nullptr;
int StartTest::hung_socket_ = -1;

TEST_P(StartTest, ShowsTheStartPageAndEndsCleanly) {
  const StartCase& c = GetParam();
  const fs::path scratch = FreshFolder();
  const std::string dead = "unix:path=" + (scratch / "gone/bus").string();
  const std::string file = (scratch / "file").string();
  std::ofstream(file) << "x";

  Changes env = Profile();
  if (c.session == Bus::kSession) env["DBUS_SESSION_BUS_ADDRESS"] = session_->address;
  if (c.session == Bus::kFakeSession) env["DBUS_SESSION_BUS_ADDRESS"] = fake_session_->address;
  for (auto [name, value] : c.env) {
    if (value) {
      for (auto [token, text] : {std::pair<std::string, std::string>{"@dead", dead},
                                 {"@file", file}, {"@a11y", *a11y_address_},
                                 {"@empty", FreshFolder().string()},
                                 {"@hung", "unix:path=" + *hung_path_}}) {
        if (value->rfind(token, 0) == 0) value = text + value->substr(token.size());
      }
    }
    env[name] = value;
  }
  std::unique_ptr<FakeAccessibilityLauncher> launcher;
  if (c.session == Bus::kFakeSession)
    launcher = std::make_unique<FakeAccessibilityLauncher>(fake_session_->address, dead);
  if (c.root == RootBus::kDead) SetRootBus(dead);
  if (c.root == RootBus::kWorking) SetRootBus(*a11y_address_);

  // Nothing of the profile may land in the working folder.
  const fs::path working = FreshFolder();
  Child child({std::getenv("VELLOR_BINARY")}, env, working.string());
  ASSERT_TRUE(StartPageShown(child)) << child.Stderr();

  if (c.accessible) {
    GDBusConnection* bus = BusAt(*a11y_address_);
    ASSERT_TRUE(bus);
    EXPECT_TRUE(RunUntil([&] { return PageIsAccessible(bus, child.pid(), "スタートページ"); }, 20s))
        << child.Stderr();
    g_object_unref(bus);
  }

  ASSERT_TRUE(EndsCleanlyOn(child));
  const std::string err = child.Stderr();
  // Nothing from GTK or the engine, and one line of ours when something was
  // wrong.
  EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
  EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), *c.says ? c.lines : 0) << err;
  EXPECT_TRUE(fs::is_empty(working)) << fs::directory_iterator(working)->path();
  if (*c.says) {
    EXPECT_EQ(err.rfind("Vellor+: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  if (c.accessible) {
    EXPECT_EQ(err.find("a11y bus"), std::string::npos) << err;
  }
}

const StartCase kStartCases[] = {
    {"Plain"},
    {"SessionWithAccessibility", Bus::kSession, RootBus::kNone, {}, "", true},
    {"DeadAccessibilityBus", Bus::kNone, RootBus::kNone, {{"AT_SPI_BUS_ADDRESS", "@dead"}},
     "AT_SPI_BUS_ADDRESS「unix:path="},
    {"DeadAccessibilityBusThenSession", Bus::kSession, RootBus::kNone,
     {{"AT_SPI_BUS_ADDRESS", "@dead"}}, "代わりに", true},
    {"DeadRootWindowBusThenSession", Bus::kSession, RootBus::kDead, {}, "ルートウィンドウ", true},
    {"DeadRootWindowBusAlone", Bus::kNone, RootBus::kDead, {}, "アクセシビリティなし"},
    {"RootWindowBus", Bus::kNone, RootBus::kWorking, {}, "", true},
    {"SessionNamesADeadAccessibilityBus", Bus::kFakeSession, RootBus::kNone, {},
     "org.a11y.Bus"},
    {"DeadSessionBus", Bus::kNone, RootBus::kNone, {{"DBUS_SESSION_BUS_ADDRESS", "@dead"}},
     "DBUS_SESSION_BUS_ADDRESS"},
    {"SessionBusThatNeverAnswers", Bus::kNone, RootBus::kNone,
     {{"DBUS_SESSION_BUS_ADDRESS", "@hung"}}, "DBUS_SESSION_BUS_ADDRESS"},
    {"AccessibilityBusThatNeverAnswers", Bus::kSession, RootBus::kNone,
     {{"AT_SPI_BUS_ADDRESS", "@hung"}}, "代わりに", true},
    {"HomeUnderAFile", Bus::kNone, RootBus::kNone, {{"HOME", "@file/home"}}, "HOME の"},
    {"RuntimeUnderAFile", Bus::kNone, RootBus::kNone, {{"XDG_RUNTIME_DIR", "@file/run"}},
     "XDG_RUNTIME_DIR の"},
    {"RuntimeUnderAFileWithSession", Bus::kSession, RootBus::kNone,
     {{"XDG_RUNTIME_DIR", "@file/run"}}, "XDG_RUNTIME_DIR の", true},
    {"ConfigUnderAFile", Bus::kNone, RootBus::kNone, {{"XDG_CONFIG_HOME", "@file/config"}},
     "XDG_CONFIG_HOME の"},
    {"CacheUnderAFile", Bus::kNone, RootBus::kNone, {{"XDG_CACHE_HOME", "@file/cache"}},
     "XDG_CACHE_HOME の"},
    {"DataUnderAFile", Bus::kNone, RootBus::kNone, {{"XDG_DATA_HOME", "@file/data"}},
     "XDG_DATA_HOME の"},
    {"XauthorityUnderAFile", Bus::kNone, RootBus::kNone, {{"XAUTHORITY", "@file/auth"}},
     "XAUTHORITY の"},
    // Images are recognised through the MIME database in the system data
    // folders; without them the program once ended with status 0.
    {"SystemDataFoldersEmpty", Bus::kNone, RootBus::kNone, {{"XDG_DATA_DIRS", ""}},
     "XDG_DATA_DIRS が空です"},
    {"SystemDataFolderMissing", Bus::kNone, RootBus::kNone,
     {{"XDG_DATA_DIRS", "@file/share"}}, "XDG_DATA_DIRS の「"},
    {"SystemDataFolderWithoutMimeData", Bus::kNone, RootBus::kNone,
     {{"XDG_DATA_DIRS", "@empty"}}, "MIME データベースがない"},
    // The profile goes to the account's home, never the working folder.
    {"HomeEmpty", Bus::kNone, RootBus::kNone,
     {{"HOME", ""}, {"XDG_CACHE_HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}},
     "HOME の「」は使えません (空です)"},
    // Nothing can be written: the run goes on with folders of its own, and
    // says why the window's place is not saved.
    {"HomeNotWritable", Bus::kNone, RootBus::kNone,
     {{"HOME", "/proc/1"}, {"XDG_CONFIG_HOME", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt},
      {"XDG_DATA_HOME", std::nullopt}},
     "キャッシュフォルダー", false, 2},
    {"SoftwareGlForced", Bus::kNone, RootBus::kNone, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}},
};

INSTANTIATE_TEST_SUITE_P(Environments, StartTest, testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartTest, EndSignalsSaveThePlaceAsClosingDoes) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    Changes env = Profile();
    {
      FileSettingsStore store(config_);
      store.Apply("quillfern", {SettingsChange::Write("vellor", "top", "1500"),
                                SettingsChange::Write("vellor", "left", "1200"),
                                SettingsChange::Write("vellor", "width", "7500"),
                                SettingsChange::Write("vellor", "height", "6000")});
    }
    Child child({std::getenv("VELLOR_BINARY")}, env);
    ASSERT_TRUE(StartPageShown(child)) << child.Stderr();
    // Then the file no longer holds where the window is, as after a move.
    FileSettingsStore(config_).Apply("quillfern", {SettingsChange::Write("vellor", "top", "0")});
    ASSERT_TRUE(EndsCleanlyOn(child, signal));
    FileSettingsStore store(config_);
    // Without a window manager the outer rectangle is the window itself.
    EXPECT_EQ(store.ReadSetting("quillfern", "vellor", "top", -1), "1500");
    EXPECT_EQ(store.ReadSetting("quillfern", "vellor", "left", -1), "1200");
    EXPECT_EQ(store.ReadSetting("quillfern", "vellor", "width", -1), "7500");
    EXPECT_EQ(store.ReadSetting("quillfern", "vellor", "height", -1), "6000");
  }
}

TEST_F(StartTest, AHugeSavedSizeOpensAndIsSavedClampedToTheScreen) {
  for (const char* huge : {"2000000", "1e30", "3.4e38"}) {
    SCOPED_TRACE(huge);
    Changes env = Profile();
    FileSettingsStore(config_).Apply("quillfern",
                                     {SettingsChange::Write("vellor", "top", "0"),
                                      SettingsChange::Write("vellor", "left", "0"),
                                      SettingsChange::Write("vellor", "width", huge),
                                      SettingsChange::Write("vellor", "height", huge)});
    Child child({std::getenv("VELLOR_BINARY")}, env);
    ASSERT_TRUE(StartPageShown(child)) << child.Stderr();
    ASSERT_TRUE(EndsCleanlyOn(child));
    FileSettingsStore store(config_);
    // The test display is 1280 x 1024 pixels at 15 twips each.
    EXPECT_EQ(store.ReadSetting("quillfern", "vellor", "width", -1), "19200");
    EXPECT_EQ(store.ReadSetting("quillfern", "vellor", "height", -1), "15360");
  }
}

TEST_F(StartTest, WithoutADisplayItSaysSoInJapaneseAndEnglish) {
  Changes env = Profile();
  env["DISPLAY"] = std::nullopt;
  env["WAYLAND_DISPLAY"] = std::nullopt;
  Child child({std::getenv("VELLOR_BINARY")}, env);
  ASSERT_TRUE(child.Ended());
  EXPECT_TRUE(WIFEXITED(*child.ExitStatus()) && WEXITSTATUS(*child.ExitStatus()) == 1);
  const std::string err = child.Stderr();
  EXPECT_NE(err.find("ディスプレイに接続できないため起動できません"), std::string::npos) << err;
  EXPECT_NE(err.find("cannot start: no display"), std::string::npos) << err;
}

// Where the program cannot run, it says why in both languages and ends with
// status 1 before any window shows: the engine would abort.
TEST_F(StartTest, WhereItCannotRunItSaysWhyAndEndsWithStatusOne) {
  struct Refusal {
    const char* name;
    Changes env;
    std::vector<const char*> says;
    bool needs_root = false;
  } refusals[] = {
      {"NoGraphicsDriver", {{"LIBGL_DRIVERS_PATH", "/nonexistent"}},
       {"EGL", "libegl-mesa0", "libgl1-mesa-dri", "cannot start: no OpenGL"}},
      {"NoGraphicsDriverEvenInSoftware",
       {{"LIBGL_DRIVERS_PATH", "/nonexistent"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
       {"libegl-mesa0", "cannot start: no OpenGL"}},
      {"Root", {{"VELLOR_ALLOW_ROOT", std::nullopt}},
       {"管理者 (root) 権限では起動しません", "refusing to run as root", "VELLOR_ALLOW_ROOT=1"},
       true},
      {"RootAllowedOnlyByOne", {{"VELLOR_ALLOW_ROOT", "yes"}},
       {"refusing to run as root"}, true},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    if (r.needs_root && ::geteuid() != 0) continue;
    Changes env = Profile();
    for (const auto& [name, value] : r.env) env[name] = value;
    Child child({std::getenv("VELLOR_BINARY")}, env);
    ASSERT_TRUE(child.Ended());
    const int status = *child.ExitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string err = child.Stderr();
    EXPECT_EQ(err.rfind("Vellor+: ", 0), 0u) << err;
    for (const char* text : r.says) EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
    EXPECT_EQ(err.find("Aborting"), std::string::npos) << err;
  }
}

// An error that reaches one of the program's top-level handlers is said in
// a dialog and on stderr in both languages, and the run ends with status 1,
// never 0 as if the user had closed the window.
TEST_F(StartTest, AnErrorInATopLevelHandlerIsReportedAndEndsWithStatusOne) {
  struct Failure {
    const char* where;
    const char* what;
  } failures[] = {
      {"activate", "broken image loader"},
      {"activate-std", "no view today"},
      {"handler", "a handler failed"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.where);
    Child child({std::getenv("VELLOR_FAILING_START"), f.where}, Profile());
    // The dialog says it while the user reads it; a signal still ends the run.
    ASSERT_TRUE(RunUntil([&] { return child.ExitStatus() || ShowsWindowTitled(display_, child.pid(), "Vellor+"); }, 20s))
        << child.Stderr();
    ASSERT_FALSE(child.ExitStatus()) << child.Stderr();
    ::kill(child.pid(), SIGTERM);
    ASSERT_TRUE(child.Ended());
    const int status = *child.ExitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string err = child.Stderr();
    EXPECT_NE(err.find(std::string("予期しないエラーのため終了します: ") + f.what), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("ending because of an unexpected error: ") + f.what), std::string::npos)
        << err;
    EXPECT_EQ(err.find("unhandled exception"), std::string::npos) << err;
  }
}

// The engine's web process below the program, once it runs.
std::optional<pid_t> WebProcessOf(pid_t program) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    if (command != "WebKitWebProces") continue;
    for (pid_t p = ParentOf(pid); p > 1; p = ParentOf(p))
      if (p == program) return pid;
  }
  return std::nullopt;
}

std::string StatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", field.size() + 1));
  return "";
}

// As an ordinary user the page's process has no capability, and of the
// cache folder it sees only the program's own.
TEST_F(StartTest, AsAUserTheWebProcessHasNoPowersAndSeesOnlyOurCache) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  Changes env = UserProfile();
  const fs::path other = user_home_ / ".cache/another-program";
  fs::create_directories(other);
  std::ofstream(other / "secret") << "x";
  for (const fs::path& p : {user_home_ / ".cache", other, other / "secret"})
    ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
  Child child(AsUser(), env);
  ASSERT_TRUE(StartPageShown(child)) << child.Stderr();
  std::optional<pid_t> web;
  ASSERT_TRUE(RunUntil([&] { return (web = WebProcessOf(child.pid())).has_value(); }, 20s));
  EXPECT_EQ(StatusField(*web, "CapEff"), "0000000000000000");
  EXPECT_EQ(StatusField(*web, "CapPrm"), "0000000000000000");
  const fs::path inside = "/proc/" + std::to_string(*web) + "/root";
  EXPECT_TRUE(fs::is_directory(inside / (user_home_ / ".cache/vellorplus").relative_path()));
  EXPECT_FALSE(fs::exists(inside / other.relative_path()));
  ASSERT_TRUE(EndsCleanlyOn(child));
}

// A cookie store that is not a database is set aside at start and a new one
// made, so that logins persist again; the damaged one is kept as it was.
TEST_F(StartTest, ADamagedCookieStoreIsSetAsideAndMadeAnew) {
  struct Damage {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> kept;  // the copy set aside is what was there
  } damages[] = {
      {"random bytes",
       [](const fs::path& p) {
         std::ofstream out(p);
         for (int i = 0; i < 4096; ++i) out.put(char((i * 7919) % 251));
       },
       [](const fs::path& p) { return fs::is_regular_file(fs::symlink_status(p)) && fs::file_size(p) == 4096; }},
      {"truncated",
       [](const fs::path& p) { std::ofstream(p) << std::string("SQLite format 3\0\x10\0", 18); },
       [](const fs::path& p) { return fs::file_size(p) == 18; }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); },
       [](const fs::path& p) { return fs::is_directory(fs::symlink_status(p)); }},
      {"symlink to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
       [](const fs::path& p) { return fs::read_symlink(p) == "/dev/null"; }},
      {"symlink loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
       [](const fs::path& p) { return fs::read_symlink(p) == "cookies.sqlite"; }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    Changes env = Profile();
    const fs::path data = fs::path(*env["XDG_DATA_HOME"]) / "vellorplus";
    fs::create_directories(data);
    const fs::path cookies = data / "cookies.sqlite";
    damage.make(cookies);
    Child child({std::getenv("VELLOR_BINARY")}, env);
    ASSERT_TRUE(StartPageShown(child)) << child.Stderr();
    ASSERT_TRUE(EndsCleanlyOn(child));
    const std::string err = child.Stderr();
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("cookies.sqlite"), std::string::npos) << err;
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(data))
      if (entry.path().filename().string().rfind("cookies.sqlite.corrupt-", 0) == 0)
        aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(damage.kept(aside[0]));
    // In its place, a database (or nothing yet, until the first cookie).
    const auto now = fs::symlink_status(cookies);
    EXPECT_TRUE(!fs::exists(now) || fs::is_regular_file(now));
  }
}

// A database whose header is sound but whose pages are not is found by the
// check after the first page, and set aside by the next start.
TEST_F(StartTest, ADatabaseDamagedInsideIsFoundAfterTheFirstPageAndSetAsideNextTime) {
  Changes env = Profile();
  const fs::path data = fs::path(*env["XDG_DATA_HOME"]) / "vellorplus";
  fs::create_directories(data);
  const fs::path cookies = data / "cookies.sqlite";
  {
    // The engine's own table, filled past a few pages, then pages overwritten.
    const std::string sql =
        "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, "
        "path TEXT, expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, "
        "sameSite INTEGER);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO moz_cookies (name, value, host, path, expiry) "
        "SELECT 'n' || i, hex(randomblob(40)), 'h' || i, '/', 9999999999 FROM n;";
    Child sqlite({"sqlite3", cookies.string(), sql}, {});
    ASSERT_TRUE(sqlite.Ended());
    ASSERT_EQ(*sqlite.ExitStatus(), 0) << sqlite.Stderr();
    std::fstream file(cookies, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096 * 3);
    file << std::string(4096 * 4, '\xa5');
  }
  {
    // The engine's network process ends on such a store, so this first page
    // may never arrive; the first load's end is what starts the check.
    Child child({std::getenv("VELLOR_BINARY")}, env);
    EXPECT_TRUE(RunUntil([&] { return fs::exists(data / "cookies.sqlite.damaged"); }, 30s))
        << child.Stderr();
    ASSERT_TRUE(EndsCleanlyOn(child));
  }
  Child again({std::getenv("VELLOR_BINARY")}, env);
  ASSERT_TRUE(StartPageShown(again)) << again.Stderr();
  ASSERT_TRUE(EndsCleanlyOn(again));
  EXPECT_NE(again.Stderr().find("前回の検査で壊れている"), std::string::npos) << again.Stderr();
  EXPECT_FALSE(fs::exists(data / "cookies.sqlite.damaged"));
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(data))
    aside += entry.path().filename().string().rfind("cookies.sqlite.corrupt-", 0) == 0;
  EXPECT_EQ(aside, 1);
}

// A settings file that cannot be read: the window opens with the default
// place, and nothing is written over what is there.
TEST_F(StartTest, AnUnreadableSettingsFileIsLeftAlone) {
  struct Kind {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> still_there;
  } kinds[] = {
      {"folder", [](const fs::path& p) { fs::create_directory(p); },
       [](const fs::path& p) { return fs::is_directory(fs::symlink_status(p)); }},
      {"fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
       [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }},
      {"symlink to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
       [](const fs::path& p) { return fs::read_symlink(p) == "/dev/null"; }},
      {"symlink loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
       [](const fs::path& p) { return fs::read_symlink(p) == p.filename(); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Changes env = Profile();
    const fs::path file = config_ / "quillfern" / "settings.json";
    fs::create_directories(file.parent_path());
    kind.make(file);
    Child child({std::getenv("VELLOR_BINARY")}, env);
    ASSERT_TRUE(StartPageShown(child)) << child.Stderr();
    ASSERT_TRUE(EndsCleanlyOn(child));
    EXPECT_NE(child.Stderr().find("ウィンドウの位置を保存できませんでした"), std::string::npos);
    EXPECT_TRUE(kind.still_there(file));
  }
}

// After a sudo run ~/.config/quillfern belongs to root; the user's browser
// opens with the default place and leaves the folder as it is.
TEST_F(StartTest, AConfigFolderOwnedByRootAsTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to root";
  Changes env = UserProfile();
  const fs::path folder = user_home_ / ".config/quillfern";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  Child child(AsUser(), env);
  ASSERT_TRUE(StartPageShown(child)) << child.Stderr();
  ASSERT_TRUE(EndsCleanlyOn(child));
  EXPECT_NE(child.Stderr().find("ウィンドウの位置を保存できませんでした"), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_TRUE(fs::is_empty(folder));
}

// A data folder that cannot be written (mounted read-only) beside a
// configuration that can: the engine keeps cookies in a folder of the run's
// own, and one bar in the window says so.
TEST_F(StartTest, AReadOnlyDataFolderIsToldOnceInTheWindow) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a folder read-only";
  Child probe({"unshare", "--mount", "true"}, {});
  ASSERT_TRUE(probe.Ended());
  if (*probe.ExitStatus() != 0) GTEST_SKIP() << "cannot make a mount namespace: " << probe.Stderr();
  Changes env = Profile();
  env["DBUS_SESSION_BUS_ADDRESS"] = session_->address;
  const fs::path data = fs::path(*env["XDG_DATA_HOME"]) / "vellorplus";
  fs::create_directories(data);
  // Read-only for this run alone: in a mount namespace of its own.
  Child child({"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
               "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && exec \"$0\"",
               std::getenv("VELLOR_BINARY"), data.string()},
              env);
  ASSERT_TRUE(StartPageShown(child)) << child.Stderr();
  GDBusConnection* bus = BusAt(*a11y_address_);
  ASSERT_TRUE(bus);
  const std::string text = DataFolderNotWritableText(data.string());
  EXPECT_TRUE(RunUntil([&] { return NamedInWindow(bus, child.pid(), text) == 1; }, 20s)) << child.Stderr();
  g_object_unref(bus);
  ASSERT_TRUE(EndsCleanlyOn(child));
  EXPECT_TRUE(fs::is_empty(data));
  const std::string err = child.Stderr();
  EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
}

// Another user on the same display: the root window names the first user's
// accessibility bus, in a folder only that user may enter.
TEST_F(StartTest, AnotherUsersAccessibilityBusOnTheRootWindow) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  Changes env = UserProfile();
  SetRootBus(*a11y_address_);
  Child child(AsUser(), env);
  ASSERT_TRUE(StartPageShown(child)) << child.Stderr();
  ASSERT_TRUE(EndsCleanlyOn(child));
  const std::string err = child.Stderr();
  EXPECT_NE(err.find("ルートウィンドウの AT_SPI_BUS"), std::string::npos) << err;
  EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
}

}  // namespace
}  // namespace vellor

namespace vellor {
namespace {

// The steps a run marked in its trace file (VELLOR_TRACE), in order.
std::vector<std::string> TraceSteps(const fs::path& file) {
  std::vector<std::string> steps;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (const auto space = line.find(' '); space != std::string::npos)
      steps.push_back(line.substr(space + 1));
  return steps;
}

// A start without addresses asks the engine for its first page before it
// builds the window, and the window's own visit home loads nothing more;
// a start with an address loads that, as before.
TEST_F(StartTest, TheFirstPageIsAskedForBeforeTheWindowIsBuilt) {
  const fs::path working = FreshFolder();
  std::ofstream(working / "最初.html")
      << "<!doctype html><meta charset=utf-8><title>最初のページ</title><p>x";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string title;
    bool home_first;
  } cases[] = {
      {"no address", {}, kStartTitle, true},
      {"an address", {"最初.html"}, "最初のページ - Vellor+", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Changes env = Profile();
    const fs::path trace = FreshFolder() / "trace";
    env["VELLOR_TRACE"] = trace.string();
    std::vector<std::string> argv = {std::getenv("VELLOR_BINARY")};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Child child(argv, env, working.string());
    ASSERT_TRUE(RunUntil(
        [&] { return child.ExitStatus() || ShownTitle(display_, child.pid()) == c.title; }, 30s))
        << child.Stderr();
    // Its page's process speaks the program's language, whenever it was made.
    const std::optional<pid_t> web = WebProcessOf(child.pid());
    ASSERT_TRUE(web);
    std::ifstream environ_file("/proc/" + std::to_string(*web) + "/environ");
    std::vector<std::string> variables;
    for (std::string v; std::getline(environ_file, v, '\0');) variables.push_back(v);
    EXPECT_NE(std::find(variables.begin(), variables.end(), "LANGUAGE=ja"), variables.end());

    const std::vector<std::string> steps = TraceSteps(trace);
    auto at = [&](const char* step) {
      return std::find(steps.begin(), steps.end(), step) - steps.begin();
    };
    const auto end = static_cast<std::ptrdiff_t>(steps.size());
    const auto shown = at("start: window shown");
    ASSERT_LT(shown, end);
    if (c.home_first) {
      EXPECT_LT(at("start: home asked"), shown);
      EXPECT_LT(at("load_uri"), at("start: home asked"));
      EXPECT_EQ(std::count(steps.begin(), steps.end(), "load_uri"), 1);
    } else {
      EXPECT_EQ(at("start: home asked"), end);
    }
    EXPECT_TRUE(EndsCleanlyOn(child));
  }
}

// One copy per session: a later start hands its arguments to the running
// copy and ends at once, saying on its own stderr what it could not open;
// without addresses it asks for a new window. Copies started together end
// as one.
TEST_F(StartTest, ALaterStartHandsItsAddressesToTheRunningCopy) {
  Changes env = Profile();
  env["DBUS_SESSION_BUS_ADDRESS"] = session_->address;
  const fs::path working = FreshFolder();
  std::ofstream(working / "手渡し.html")
      << "<!doctype html><meta charset=utf-8><title>手渡しのページ</title><p>x";

  Child running({std::getenv("VELLOR_BINARY")}, env);
  ASSERT_TRUE(StartPageShown(running)) << running.Stderr();

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string said;  // on the later start's own stderr
    std::function<bool()> then;
  } cases[] = {
      {"a relative path and a refused address",
       {"手渡し.html", "javascript:alert(1)"}, 2, "javascript:",
       [&] { return ShowsWindowTitled(display_, running.pid(), "手渡しのページ - Vellor+"); }},
      {"no address: a new window", {}, 0, "",
       [&] { return ShownTitles(display_, running.pid()).size() == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {std::getenv("VELLOR_BINARY")};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // It hands over without starting the engine.
    Changes later_env = env;
    const fs::path trace = FreshFolder() / "trace";
    later_env["VELLOR_TRACE"] = trace.string();
    Child later(argv, later_env, working.string());
    ASSERT_TRUE(later.Ended(10s)) << later.Stderr();
    for (const std::string& step : TraceSteps(trace))
      EXPECT_TRUE(step.rfind("start: gtk", 0) == 0) << step;
    EXPECT_TRUE(WIFEXITED(*later.ExitStatus()));
    EXPECT_EQ(WEXITSTATUS(*later.ExitStatus()), c.status) << later.Stderr();
    if (c.said.empty())
      EXPECT_EQ(later.Stderr(), "");
    else
      EXPECT_NE(later.Stderr().find(c.said), std::string::npos) << later.Stderr();
    EXPECT_TRUE(RunUntil(c.then, 20s));
    EXPECT_FALSE(running.ExitStatus().has_value()) << running.Stderr();
  }
  ASSERT_TRUE(EndsCleanlyOn(running));

  // Two at the same moment: one shows, the other hands over and ends.
  Child one({std::getenv("VELLOR_BINARY")}, env), two({std::getenv("VELLOR_BINARY")}, env);
  ASSERT_TRUE(RunUntil([&] {
    return (one.ExitStatus() && ShownTitles(display_, two.pid()).size() == 2) ||
           (two.ExitStatus() && ShownTitles(display_, one.pid()).size() == 2);
  }, 30s)) << one.Stderr() << two.Stderr();
  Child& stayed = one.ExitStatus() ? two : one;
  Child& ended = one.ExitStatus() ? one : two;
  EXPECT_EQ(*ended.ExitStatus(), 0) << ended.Stderr();
  ASSERT_TRUE(EndsCleanlyOn(stayed));
}

}  // namespace
}  // namespace vellor

namespace vellor {
namespace {

// Made the desktop's web browser with its desktop entry, as a user does
// with xdg-settings, the program is where xdg-open sends an address from a
// terminal: it opens in the running copy's window, and xdg-open ends.
TEST_F(StartTest, XdgOpenSendsAnAddressToTheRunningCopy) {
  const char* entry = std::getenv("VELLOR_DESKTOP_ENTRY");
  if (!g_find_program_in_path("xdg-open") || !g_find_program_in_path("xdg-settings"))
    GTEST_SKIP() << "xdg-utils is not installed";
  ASSERT_TRUE(entry && fs::exists(entry));
  test::LoopbackServer server;
  server.Route("/", test::Page("外から開いたページ"));

  Changes env = Profile();
  env["DBUS_SESSION_BUS_ADDRESS"] = session_->address;
  // Only this entry and the user's choice decide, whatever desktop runs the
  // test and whatever else is installed: no other browser is ever started.
  for (const char* var : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                          "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                          "BROWSER"})
    env[var] = std::nullopt;
  env["XDG_DATA_DIRS"] = FreshFolder().string();
  // The entry starts `vellorplus` from the PATH, as when installed.
  const fs::path bin = FreshFolder();
  fs::create_symlink(std::getenv("VELLOR_BINARY"), bin / "vellorplus");
  env["PATH"] = bin.string() + ":" + std::getenv("PATH");
  const fs::path applications = fs::path(*env["XDG_DATA_HOME"]) / "applications";
  fs::create_directories(applications);
  fs::copy_file(entry, applications / fs::path(entry).filename());

  Child running({std::getenv("VELLOR_BINARY")}, env);
  ASSERT_TRUE(StartPageShown(running)) << running.Stderr();

  Child choose({"xdg-settings", "set", "default-web-browser", fs::path(entry).filename().string()}, env);
  ASSERT_TRUE(choose.Ended()) << choose.Stderr();
  EXPECT_EQ(*choose.ExitStatus(), 0) << choose.Stderr();

  // What xdg-open falls back on when no entry takes the address.
  env["BROWSER"] = "false";
  Child open({"xdg-open", server.Url("/")}, env);
  ASSERT_TRUE(open.Ended()) << open.Stderr();
  EXPECT_EQ(*open.ExitStatus(), 0) << open.Stderr();
  EXPECT_TRUE(RunUntil([&] {
    return ShowsWindowTitled(display_, running.pid(), "外から開いたページ - Vellor+");
  }, 20s)) << running.Stderr();
  EXPECT_EQ(ShownTitles(display_, running.pid()).size(), 1u);
  ASSERT_TRUE(EndsCleanlyOn(running));
}

}  // namespace
}  // namespace vellor
