#include "browse/engine/SandboxEnvironment.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "browse/rules/SandboxPaths.h"
#include "browse/engine/GHandles.h"
#include "browse/engine/GStrings.h"

namespace vellor {
namespace {

// A bus that takes longer than this to answer counts as not answering: the
// engine would otherwise block start-up on it (for up to 30 s).
constexpr int kBusWaitMs = 2000;

std::optional<std::string> Env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

void Apply(const EnvironmentPlan& plan, std::ostream& log) {
  for (const auto& change : plan.changes) {
    if (change.value)
      ::setenv(change.name.c_str(), change.value->c_str(), 1);
    else
      ::unsetenv(change.name.c_str());
  }
  for (const auto& note : plan.notes) log << note << "\n";
}

std::string AccountHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return "";
}

// Runs one asynchronous D-Bus step on a private main context until it has
// ended or the wait is over (which cancels it); returns its result.
GRef<GAsyncResult> WaitBounded(
    const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start) {
  GRef<GAsyncResult> result;
  g_autoptr(GMainContext) context = g_main_context_new();
  g_main_context_push_thread_default(context);
  {
    g_autoptr(GCancellable) cancellable = g_cancellable_new();
    g_autoptr(GSource) timeout = g_timeout_source_new(kBusWaitMs);
    g_source_set_callback(
        timeout,
        +[](gpointer data) -> gboolean {
          g_cancellable_cancel(G_CANCELLABLE(data));
          return G_SOURCE_REMOVE;
        },
        cancellable, nullptr);
    g_source_attach(timeout, context);
    start(
        cancellable,
        +[](GObject*, GAsyncResult* done, gpointer data) {
          *static_cast<GRef<GAsyncResult>*>(data) = Share(done);
        },
        &result);
    while (!result) g_main_context_iteration(context, TRUE);
    g_source_destroy(timeout);
  }
  // What the step left behind ends on this context before it goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  return result;
}

// A connection of our own, closed when it goes.
struct CloseConnection {
  void operator()(GDBusConnection* connection) const {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
};
using Connection = std::unique_ptr<GDBusConnection, CloseConnection>;

// A connection to the message bus at the address, or none.
Connection ConnectTo(const std::string& address) {
  GRef<GAsyncResult> result = WaitBounded([&](GCancellable* cancellable,
                                              GAsyncReadyCallback done, gpointer data) {
    g_dbus_connection_new_for_address(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, done, data);
  });
  return Connection(g_dbus_connection_new_for_address_finish(result.get(), nullptr));
}

std::optional<std::string> AskAccessibilityBus(GDBusConnection* connection) {
  GRef<GAsyncResult> result = WaitBounded([&](GCancellable* cancellable,
                                              GAsyncReadyCallback done, gpointer data) {
    g_dbus_connection_call(connection, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                           "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                           kBusWaitMs, cancellable, done, data);
  });
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(connection, result.get(), nullptr);
  if (!reply) return std::nullopt;
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::optional<std::string> found;
  if (address && *address) found = address;
  return found;
}

// The root window's AT_SPI_BUS, which an accessibility launcher on the same
// display sets (possibly another user's, or another machine's).
std::optional<std::string> RootWindowAccessibilityBus() {
  if (!Env("DISPLAY")) return std::nullopt;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::optional<std::string> found;
  Atom atom = XInternAtom(display, "AT_SPI_BUS", True);
  if (atom != None) {
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 4096, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 8 && count > 0)
      found = std::string(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
  }
  XCloseDisplay(display);
  return found;
}

bool IsSocket(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

void PrepareSessionBus(std::ostream& log) {
  const auto address = Env("DBUS_SESSION_BUS_ADDRESS");
  if (!address || BusAnswers(*address)) return;
  std::string line = "Vellor+: DBUS_SESSION_BUS_ADDRESS のセッションバス「" + *address +
                     "」に接続できません。";
  // Where the bus is when the variable is not set.
  if (const auto runtime = Env("XDG_RUNTIME_DIR")) {
    const std::string standard = "unix:path=" + *runtime + "/bus";
    if (standard != *address && IsSocket(*runtime + "/bus") && BusAnswers(standard)) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", standard.c_str(), 1);
      log << line << "代わりに「" << standard << "」を使います。\n";
      return;
    }
  }
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  log << line << "セッションバスなしで起動します。\n";
}

void PrepareAccessibilityBus(std::ostream& log) {
  std::vector<std::string> dead;
  std::optional<std::string> chosen;
  auto consider = [&](const std::optional<std::string>& address, const std::string& where) {
    if (chosen || !address) return;
    if (BusAnswers(*address))
      chosen = address;
    else
      dead.push_back(where + "「" + *address + "」");
  };
  consider(Env("AT_SPI_BUS_ADDRESS"), "AT_SPI_BUS_ADDRESS");
  if (!chosen) consider(RootWindowAccessibilityBus(), "ルートウィンドウの AT_SPI_BUS");
  if (!chosen) {
    if (const auto session = Env("DBUS_SESSION_BUS_ADDRESS"))
      consider(SessionAccessibilityBus(*session), "セッションバスの org.a11y.Bus");
  }

  std::string line;
  if (!dead.empty()) {
    line = "Vellor+: アクセシビリティバスに接続できません: ";
    for (std::size_t i = 0; i < dead.size(); ++i) line += (i ? "、" : "") + dead[i];
    line += "。";
  }
  if (chosen) {
    // GTK's bridge and the engine then use the same bus.
    ::setenv("AT_SPI_BUS_ADDRESS", chosen->c_str(), 1);
    if (!line.empty()) log << line << "代わりに「" << *chosen << "」を使います。\n";
    return;
  }
  // With no bus to use, the engine must not look for one itself: its web
  // process then tries a socket the sandbox does not have, and warns.
  if (!std::getenv("WEBKIT_A11Y_BUS_ADDRESS")) ::setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 1);
  if (line.empty()) return;
  ::setenv("AT_SPI_BUS_ADDRESS", kNoAccessibilityBus, 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  log << line << "アクセシビリティなしで起動します。\n";
}

// The sandbox binds the whole cache folder into the web process, read-write:
// the program gets one of its own below the user's, so that pages cannot
// reach other programs' caches. Set before anything asks GLib for it.
void UseOwnCacheFolder(std::ostream& log) {
  std::string base;
  if (const auto set = Env("XDG_CACHE_HOME"))
    base = *set;
  else if (const auto home = Env("HOME"))
    base = *home + "/.cache";
  else
    return;
  gchar* name = g_path_get_basename(base.c_str());
  const bool already = g_strcmp0(name, "vellorplus") == 0;  // a child of ours
  g_free(name);
  if (already) return;
  const std::string own = base + "/vellorplus";
  if (g_mkdir_with_parents(own.c_str(), 0700) == 0) {
    const PathFacts facts = LookUpPath(own);
    if (!facts.error && facts.folder) {
      ::setenv("XDG_CACHE_HOME", own.c_str(), 1);
      return;
    }
  }
  // The engine makes folders in it before its sandbox starts: without one it
  // cannot start at all.
  gchar* folder = g_dir_make_tmp("vellorplus-cache-XXXXXX", nullptr);
  if (!folder) return;
  ::setenv("XDG_CACHE_HOME", folder, 1);
  log << "Vellor+: キャッシュフォルダー「" << own << "」を作れません。この実行だけの一時フォルダー「"
      << folder << "」を使います。\n";
  g_free(folder);
}

}  // namespace

bool BusAnswers(const std::string& address) {
  if (address == kNoAccessibilityBus) return false;
  // The sandbox binds the socket's folder; it must be one.
  if (auto folder = SocketFolder(address)) {
    const PathFacts facts = LookUpPath(*folder);
    if (facts.error || !facts.folder) return false;
  }
  return ConnectTo(address) != nullptr;
}

std::optional<std::string> SessionAccessibilityBus(const std::string& session_address) {
  Connection connection = ConnectTo(session_address);
  if (!connection) return std::nullopt;
  return AskAccessibilityBus(connection.get());
}

void PrepareEngineEnvironment(std::ostream& log) {
  FolderContext context;
  // As set: the plan tells an empty value from an unset one.
  context.read = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  context.probe = LookUpPath;
  context.account_home = AccountHome();
  context.uid = ::getuid();
  context.make_private_folder = [](const std::string&) -> std::string {
    return Take(g_dir_make_tmp("vellorplus-XXXXXX", nullptr));
  };
  Apply(PlanFolders(context), log);
  UseOwnCacheFolder(log);
  PrepareSessionBus(log);
  PrepareAccessibilityBus(log);
}

}  // namespace vellor
