#include "browse/engine/WebKitView.h"

#include <glib/gstdio.h>
#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <utility>

#include "browse/rules/Address.h"
#include "browse/rules/DownloadPermits.h"
#include "browse/rules/EngineReducer.h"
#include "browse/rules/ErrorPages.h"
#include "browse/rules/FindReducer.h"
#include "browse/rules/SiteData.h"
#include "browse/engine/ContextMenu.h"
#include "browse/engine/LoadErrors.h"
#include "browse/engine/PrintSetup.h"
#include "browse/engine/SpellCheck.h"
#include "browse/engine/Downloads.h"
#include "browse/engine/GHandles.h"
#include "browse/engine/GStrings.h"
#include "browse/engine/ScriptDialogs.h"
#include "ui/Trace.h"

namespace vellor {
namespace {

// A world of our own: page scripts cannot redefine document.title in it.
constexpr char kTitleWorld[] = "vellor-title";
// The browser's own scripts (find in page, full screen) run in a world of
// their own, out of the page scripts' reach.
constexpr char kUiWorld[] = "vellor-ui";
// How long a view that has been full screen outlives its owner.
constexpr guint kFullScreenSettleSeconds = 2;

// Serves the GResources under /vellorplus/ as vellor:///<path>. The handler
// runs in this process, so it sees our resources whatever the sandbox hides.
void ServeResource(WebKitURISchemeRequest* request, gpointer) {
  std::string key = "/vellorplus" + Take(g_uri_unescape_string(
                                        Str(webkit_uri_scheme_request_get_path(request)).c_str(),
                                        nullptr));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) bytes =
      g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  // The request must be finished on this path too, or the page would wait for it. The error stays
  // ours and is freed on return; ErrorOf() reads its resource domain as "file not found".
  if (!bytes) {
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  // `data` points into `bytes`, so it is valid only as long as `bytes` is held. `size` serves
  // twice: for guessing the type and as the length of the response.
  gsize size = 0;
  const guchar* data = static_cast<const guchar*>(g_bytes_get_data(bytes, &size));
  // The guess uses both the name's ending and the content. Its result is a GLib content type,
  // which still has to be turned into a MIME type for the engine.
  g_autofree gchar* type = g_content_type_guess(key.c_str(), data, size, nullptr);
  std::string content_type = Take(g_content_type_get_mime_type(type));
  if (content_type.empty()) content_type = "application/octet-stream";
  // Our text resources are UTF-8; without this a page lacking <meta charset>
  // would be decoded as Latin-1.
  if (content_type.rfind("text/", 0) == 0) content_type += "; charset=utf-8";

  // The stream takes its own reference to the bytes, so they last while the engine reads, after
  // this function has dropped its reference.
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// Whether the only GL here is Mesa's software one (llvmpipe): no GPU render
// node we may open (as under Xvfb, in most VMs and containers), or software GL
// forced by the user. Compositing on it costs about 50 MB in every web process,
// so views then draw without it; with a GPU they keep the engine's default,
// hardware compositing.
bool SoftwareGlOnly() {
  // Worked out once, on the first call, and kept for the run: a change to the environment or to
  // /dev/dri is noticed only by the next start.
  static const bool software = [] {
    const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE");
    // Unset, empty, "0" and "false" in any letter case do not force software drawing; any other
    // value, such as "1" or "true", does.
    if (forced && *forced && g_strcmp0(forced, "0") != 0 && g_ascii_strcasecmp(forced, "false") != 0)
      return true;
    g_autoptr(GDir) dir = g_dir_open("/dev/dri", 0, nullptr);
    // Without the folder there is no render node to find, so the answer is already known.
    if (!dir) return true;
    bool gpu = false;
    while (const char* name = g_dir_read_name(dir)) {
      // Only render nodes count: "renderD128" is looked at, while "card0" is passed over.
      if (!g_str_has_prefix(name, "renderD")) continue;
      g_autofree gchar* node = g_build_filename("/dev/dri", name, nullptr);
      // vgem only shares buffers; it draws nothing.
      g_autofree gchar* driver_link = g_strdup_printf("/sys/class/drm/%s/device/driver", name);
      // The link ends in the driver's name, so a target ending in ".../drivers/i915" gives "i915".
      // With no readable link the name is null, which differs from "vgem", so such a node still
      // counts as a GPU if it can be opened.
      g_autofree gchar* driver = g_file_read_link(driver_link, nullptr);
      g_autofree gchar* driver_name = driver ? g_path_get_basename(driver) : nullptr;
      // Both read and write access are needed. One usable node is enough, and later nodes never
      // set the flag back.
      if (g_access(node, R_OK | W_OK) == 0 && g_strcmp0(driver_name, "vgem") != 0) gpu = true;
    }
    return !gpu;
  }();
  return software;
}

// The program's own folder below an XDG base folder, private to the user:
// cookies are logins, and the site data holds what sites stored.
std::string PrivateFolder(const char* base) {
  std::string folder = Take(g_build_filename(base, "vellorplus", nullptr));
  // The mode given to mkdir applies only to folders it creates, so the chmod narrows one that was
  // already there with wider rights. If the folder cannot be made, its path is returned all the
  // same.
  if (g_mkdir_with_parents(folder.c_str(), 0700) == 0) g_chmod(folder.c_str(), 0700);
  return folder;
}

// Cookies, local storage, IndexedDB and the HTTP cache outlive the run. The
// cookies are in the engine's SQLite file next to the rest of the site data;
// third-party cookies are refused and the engine's tracking prevention is on.
WebKitWebsiteDataManager* PersistentDataManager() {
  // Returns a new reference that the caller must drop; SharedContext() does so once the context
  // holds its own.
  const std::string data = PrivateFolder(g_get_user_data_dir());
  const std::string cache = PrivateFolder(g_get_user_cache_dir());
  // The two folders can be set only while the object is constructed, hence g_object_new() with
  // properties and no setters afterwards.
  auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr));
  webkit_website_data_manager_set_itp_enabled(manager, TRUE);
  // Security() depends on this policy: it reads it back and, when it is FAIL, takes a page that
  // arrived to have passed its certificate check.
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
  g_autofree gchar* file = g_build_filename(data.c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(cookies, file,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
  return manager;
}

// The remembered answers to "may this site show notifications?", as address strings from which
// OriginList() makes the engine's origins.
struct NotificationSites {
  std::vector<std::string> allowed, refused;
};
// One pair of lists for the process. InitializeNotificationSites() fills it and the context's
// signal handler reads it; until it is filled both lists are empty.
NotificationSites& RememberedNotificationSites() {
  static NotificationSites sites;
  return sites;
}

// The caller owns the list and one reference to each origin in it. A string that yields no origin
// is skipped, and an empty result is a null list, which GLib treats as a valid empty one.
// Prepending reverses the order, which carries no meaning here.
GList* OriginList(const std::vector<std::string>& sites) {
  GList* list = nullptr;
  for (const std::string& site : sites)
    if (WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(site.c_str()))
      list = g_list_prepend(list, origin);
  return list;
}

// Tells the engine the known answers when it sets up permissions for its pages. A site in neither
// list is still undecided, so its request reaches OnPermissionRequest(). The engine does not take
// the lists over, so they are freed here together with their origins.
void OnInitializeNotificationPermissions(WebKitWebContext* context, gpointer) {
  GList* allowed = OriginList(RememberedNotificationSites().allowed);
  GList* refused = OriginList(RememberedNotificationSites().refused);
  webkit_web_context_initialize_notification_permissions(context, allowed, refused);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(refused, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// What every context of ours has alike: sandboxed web processes, the
// browser's cache model, the vellor: scheme and the sites' icons (the engine
// keeps them beside the site data; an ephemeral context only reads that
// database and keeps new icons in memory). Spell checking too, switched on
// apart (SpellCheckingOnce for the shared context).
void SetUpContext(WebKitWebContext* c) {
  // Before any web process of the context exists.
  webkit_web_context_set_sandbox_enabled(c, TRUE);
  webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  webkit_web_context_register_uri_scheme(c, "vellor", ServeResource, nullptr, nullptr);
  g_autofree gchar* icons =
      g_build_filename(PrivateFolder(g_get_user_cache_dir()).c_str(), "icons", nullptr);
  webkit_web_context_set_favicon_database_directory(c, icons);
  // Local: web sites cannot link to or embed our pages.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(c);
  webkit_security_manager_register_uri_scheme_as_local(security, "vellor");
  webkit_security_manager_register_uri_scheme_as_secure(security, "vellor");
}

// One context for the whole process, made when the first view is: the
// sandbox can only be switched on before any web process exists.
WebKitWebContext* SharedContext() {
  static WebKitWebContext* context = [] {
    g_autoptr(WebKitWebsiteDataManager) data = PersistentDataManager();
    WebKitWebContext* c = webkit_web_context_new_with_website_data_manager(data);
    SetUpContext(c);
    g_signal_connect(c, "initialize-notification-permissions",
                     G_CALLBACK(OnInitializeNotificationPermissions), nullptr);
    return c;
  }();
  return context;
}

// Spell checking for the whole context, switched on once: by the first view
// made, or, for the one made ahead of its window, once the main loop runs
// (loading the dictionaries takes a while).
void SpellCheckingOnce() {
  static bool done = false;
  if (std::exchange(done, true)) return;
  EnableSpellChecking(SharedContext());
}

}  // namespace

// A context whose cookies, cache and site data live in memory only, with
// the same policies as the persistent one. Sites get no remembered
// notification answers from it: a private page starts as a stranger.
struct EngineSession {
  Downloads& downloads;
  WebKitWebContext* context = nullptr;

  explicit EngineSession(Downloads& d) : downloads(d) {
    g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new_ephemeral();
    webkit_website_data_manager_set_itp_enabled(data, TRUE);
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(data),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    context = webkit_web_context_new_with_website_data_manager(data);
    SetUpContext(context);
    EnableSpellChecking(context);
  }
  ~EngineSession() {
    // The downloads window must not keep the session's data alive.
    downloads.Forget(context);
    g_object_unref(context);
  }
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
};

namespace {

// What the engine's error says, in the reducer's terms.
LoadError ErrorOf(const GError* error) {
  // The first match wins, so the order of these tests matters. `error` must not be null, as its
  // domain is read directly further down.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return LoadError::kCancelled;
  // The engine reports this when a policy decision ends a load, for instance when kDownload in
  // Run() turns a response into a download. It gets a kind of its own, apart from real failures.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
    return LoadError::kInterrupted;
  // Not the engine's own cancel (above): its network layer gave a connection up.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return LoadError::kConnectionCancelled;
  // The whole domain counts: a temporary failure of the resolver is reported as "host not found"
  // just like a name that does not exist.
  if (error->domain == G_RESOLVER_ERROR) return LoadError::kHostNotFound;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED))
    return LoadError::kConnectionRefused;
  if (error->domain == G_TLS_ERROR) return LoadError::kTls;
  // Covers missing files on disk and resources that ServeResource() did not find.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST) ||
      error->domain == G_RESOURCE_ERROR)
    return LoadError::kFileNotFound;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL))
    return LoadError::kCannotShow;
  // What no test above names ends here, for example a connection that timed out
  // (G_IO_ERROR_TIMED_OUT).
  return LoadError::kOther;
}

// The trace mark of an event reduced.
const char* TraceName(EngineEvent::Kind kind) {
  using K = EngineEvent::Kind;
  switch (kind) {
    case K::kNavigate: return "engine navigate";
    case K::kOpen: return "engine open";
    case K::kResponse: return "engine response";
    case K::kLoadStarted: return "engine started";
    case K::kLoadRedirected: return "engine redirected";
    case K::kLoadCommitted: return "engine committed";
    case K::kLoadFinished: return "engine finished";
    case K::kTitleChanged: return "engine title";
    case K::kUriChanged: return "engine uri";
    case K::kLoadingChanged: return "engine loading";
    case K::kTitleReply: return "engine title reply";
    case K::kTimer: return "engine timer";
    default: return "engine other";
  }
}

// Once the view's window has an X window of its own (the engine asks for
// one when it locks the pointer, and it stays), GTK draws the view straight
// into it and never flushes that surface: the engine's picture of the page
// stays in the drawing library's memory and the screen keeps whatever lay
// there before. Flushing after each draw puts it on the screen.
gboolean FlushOwnWindow(GtkWidget* widget, cairo_t* cr, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window && gdk_window_has_native(window)) cairo_surface_flush(cairo_get_target(cr));
  return FALSE;
}

// A middle click or Ctrl+click asks for the page behind the current one.
bool Behind(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_mouse_button(action) == GDK_BUTTON_MIDDLE ||
         (webkit_navigation_action_get_modifiers(action) & GDK_CONTROL_MASK);
}

static_assert(PageTools::kFindLimit == kFindMatchLimit);

// Compares the numbers behind two unrelated enum types, at compile time.
constexpr bool SameBit(CertificateProblem ours, GTlsCertificateFlags theirs) {
  return static_cast<unsigned>(ours) == static_cast<unsigned>(theirs);
}
// Certificate flags go to the rules as plain numbers, in OnLoadFailedWithTlsErrors() and
// Security(), with no translation step. That works only while these bits have the same values on
// both sides, so a mismatch breaks the build rather than naming the wrong problem to the user.
static_assert(SameBit(kCertificateUnknownIssuer, G_TLS_CERTIFICATE_UNKNOWN_CA) &&
              SameBit(kCertificateWrongSite, G_TLS_CERTIFICATE_BAD_IDENTITY) &&
              SameBit(kCertificateNotYetValid, G_TLS_CERTIFICATE_NOT_ACTIVATED) &&
              SameBit(kCertificateExpired, G_TLS_CERTIFICATE_EXPIRED) &&
              SameBit(kCertificateRevoked, G_TLS_CERTIFICATE_REVOKED) &&
              SameBit(kCertificateInsecure, G_TLS_CERTIFICATE_INSECURE));

}  // namespace

// Find, zoom, print and leaving full screen on the view's page; find in
// page as its own reducer says.
class WebKitView::PageToolsOnView : public PageTools {
 public:
  explicit PageToolsOnView(State& state) : s_(state) {}
  void Find(const std::string& text, FindStep step) override;
  void EndFind() override;
  double Zoom() override;
  void SetZoom(double factor) override;
  void Print() override;
  void LeaveFullScreen() override;

  // Listens to the view's find controller until Close.
  void Watch(WebKitWebView* view);
  void Close();
  void Dispatch(const FindEvent& event);

 private:
  struct FindRequest {
    std::weak_ptr<State> state;
    uint64_t seq;
  };
  void Run(const FindCommand& command);
  static void OnSelectionCleared(GObject* source, GAsyncResult* result, gpointer data);
  static void OnFoundText(WebKitFindController*, guint match_count, gpointer data);
  static void OnFailedToFindText(WebKitFindController*, gpointer data);

  State& s_;
  WebKitFindController* finder_ = nullptr;
  FindState find_;
};

// What the page asks that only the user may allow: each request waits, by
// the id the window answers with; those still waiting when the page goes
// are refused.
class WebKitView::PermissionAsks {
 public:
  explicit PermissionAsks(State& state) : s_(state) {}
  // The view's permission-request handler; `data` is this.
  static gboolean OnRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);
  void Answer(uint64_t id, bool allow);
  void DenyAll();

 private:
  State& s_;
  std::map<uint64_t, GRef<WebKitPermissionRequest>> waiting_;
  uint64_t next_id_ = 1;
};

// The engine's side of the adapter: it turns signals, replies and timers
// into events for the two reducers (EngineReducer: loading, titles, pages
// in the way; FindReducer: find in page) and runs the commands they give.
// What is decided lives in their states; beside them this holds engine
// handles, the engine's decision under way while its event is reduced, and
// the view's own lifetime (closed, ever full screen). Callbacks that can
// outlive the view hold a weak_ptr to it.
struct WebKitView::State : std::enable_shared_from_this<State> {
  // Travels with one reading of document.title and is freed by OnTitleReply(). The pointer is weak
  // because the reply can come after the view is gone; `seq` goes back to the reducer so that it
  // can tell which request is being answered.
  struct TitleRequest {
    std::weak_ptr<State> state;
    uint64_t seq;
  };

  WebKitView* owner = nullptr;
  Downloads* downloads = nullptr;
  // The memory-only session the view belongs to; none for the shared context.
  std::shared_ptr<EngineSession> session;
  // Holds one strong reference, taken in the constructor and given up in the destructor, so the
  // view exists even while it sits in no container.
  WebKitWebView* view = nullptr;
  Gtk::Widget* widget = nullptr;
  // Shared by the title and selection scripts; Close() cancels it, which ends those still running
  // with an error.
  GRef<GCancellable> cancellable = Adopt(g_cancellable_new());
  // What the engine reducer knows. It is replaced as a whole in Dispatch() and is not changed
  // anywhere else here.
  EngineState machine;
  // Copied to views opened from this one, so a change made later by SetSearchSite() does not reach
  // those that already exist.
  std::string search_site = kSearchSite;
  // One slot for each EngineTimer value, indexed by its number. An empty connection means that no
  // such timer is waiting.
  sigc::connection timers[kEngineTimerCount];
  // The decision under way while its event is reduced.
  WebKitNavigationAction* new_window = nullptr;
  // Borrowed from the engine and set only while OnDecidePolicy() dispatches the response. It is
  // null at other times, and a kDownload command then does nothing.
  WebKitPolicyDecision* response = nullptr;
  // Becomes the return value of "decide-policy": true tells the engine that the response has
  // already been decided on.
  bool response_handled = false;

  std::unique_ptr<ScriptDialogs> dialogs;
  // Which downloads the user asked for; the downloads read it off the view.
  DownloadPermits permits;
  bool closed = false;  // Close() ended the page for good
  // GoingHome sent the view home before anyone listened; the next GoHome
  // finds that load under way.
  bool home_started = false;
  bool downloads_watched = false;

  void WatchDownloads() {
    if (std::exchange(downloads_watched, true)) return;
    downloads->Watch(webkit_web_view_get_context(view));
  }

  void UserRequest(const EngineEvent& event) {
    home_started = false;
    if (!closed) Dispatch(event);
  }

  // Gathered anew for each event, so the reducer sees the engine as it is at that moment and needs
  // no engine calls of its own.
  EngineFacts Facts() const {
    EngineFacts facts;
    facts.uri = Str(webkit_web_view_get_uri(view));
    facts.title = Str(webkit_web_view_get_title(view));
    facts.loading = webkit_web_view_is_loading(view);
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
    // The current history entry, which can differ from `uri` while a new address is still loading.
    // A view that has loaded nothing has no entry, and the field then keeps its default.
    if (item) facts.shown_uri = Str(webkit_back_forward_list_item_get_uri(item));
    facts.dialog_open = dialogs && dialogs->Open();
    facts.dialogs_silenced = dialogs && dialogs->Silenced();
    return facts;
  }

  // Commands run after the state is stored, so that the events the engine
  // emits from inside them (is-loading, the address) reduce on top of it.
  void Dispatch(const EngineEvent& event) {
    if (TraceOn()) TraceMark(TraceName(event.kind()));
    EngineStep step = ReduceEngine(machine, event, Facts());
    machine = std::move(step.state);
    for (const EngineCommand& command : step.output.commands) Run(command);
    if (step.output.state_changed) owner->events_.state_changed.emit();
    if (step.output.download_complete) owner->events_.page_settled.emit();
    if (step.output.then && !closed) Dispatch(*step.output.then);
  }

  void Dispatch(EngineEvent::Kind kind) { Dispatch(EngineEvent::Of(kind)); }

  void Run(const EngineCommand& command) {
    using K = EngineCommand::Kind;
    switch (command.kind) {
      case K::kLoadUri:
        TraceMark("load_uri");
        webkit_web_view_load_uri(view, command.uri.c_str());
        break;
      case K::kLoadHtml:
        webkit_web_view_load_alternate_html(view, command.html.c_str(), command.uri.c_str(),
                                            command.base.empty() ? nullptr : command.base.c_str());
        break;
      case K::kReload:
        webkit_web_view_reload(view);
        break;
      case K::kGoBack:
        webkit_web_view_go_back(view);
        break;
      case K::kGoForward:
        webkit_web_view_go_forward(view);
        break;
      case K::kStopLoading:
        webkit_web_view_stop_loading(view);
        break;
      case K::kOpenRequest:
        if (new_window)
          webkit_web_view_load_request(view, webkit_navigation_action_get_request(new_window));
        break;
      case K::kDownload:
        if (response) webkit_policy_decision_download(response);
        response_handled = response != nullptr;
        break;
      case K::kReadTitle:
        webkit_web_view_evaluate_javascript(view, "document.title", -1, kTitleWorld, nullptr,
                                            cancellable.get(), &State::OnTitleReply,
                                            new TitleRequest{weak_from_this(), command.seq});
        break;
      case K::kStartTimer:
        StartTimer(command.timer, command.ms);
        break;
      case K::kCancelTimer:
        CancelTimer(command.timer);
        break;
      case K::kEndWebProcess:
        if (dialogs) dialogs->Dismiss();
        webkit_web_view_terminate_web_process(view);
        break;
    }
  }

  void StartTimer(EngineTimer timer, unsigned ms) {
    // At most one timer of each kind waits: starting it again replaces the earlier one and the
    // time counts from now.
    CancelTimer(timer);
    // Holds the state weakly, as a strong pointer stored in the state's own timer would keep the
    // state alive.
    auto fire = [weak = weak_from_this(), timer] {
      if (std::shared_ptr<State> state = weak.lock()) {
        // Spent: a timer started again from here is a new one.
        state->timers[static_cast<int>(timer)] = sigc::connection();
        state->Dispatch(EngineEvent::Timer(timer));
      }
      return false;  // once
    };
    // With 0 ms the event comes from an idle callback, once the main loop has nothing more urgent
    // to do, and not from inside the current call; 250 would give a timeout of a quarter of a
    // second.
    timers[static_cast<int>(timer)] =
        ms ? Glib::signal_timeout().connect(fire, ms) : Glib::signal_idle().connect(fire);
  }
  // Does nothing on an empty slot, so StartTimer() and Close() can call it without asking whether
  // a timer waits.
  void CancelTimer(EngineTimer timer) { timers[static_cast<int>(timer)].disconnect(); }

  static void OnTitleReply(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes the request back at once, so it is freed on each way out, including when the view no
    // longer exists.
    std::unique_ptr<TitleRequest> request(static_cast<TitleRequest*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // After an error `value` is null. The reducer still gets its reply, marked as "not a string",
    // and is not left waiting.
    bool is_string = value && jsc_value_is_string(value);
    std::string title;
    if (is_string) title = Take(jsc_value_to_string(value));
    if (std::shared_ptr<State> state = request->state.lock())
      state->Dispatch(EngineEvent::TitleReply(request->seq, is_string, std::move(title)));
  }

  // Find, zoom, print and leaving full screen.
  PageToolsOnView tools{*this};

  // The page was full screen once: the engine still reaches into the view
  // for a while after (see ~WebKitView).
  bool was_full_screen = false;

  // What the page asks that only the user may allow.
  PermissionAsks asks{*this};

  // The address whose load failed on its certificate, while its error page
  // (or the attempt itself) is what the view shows.
  std::string refused_certificate_uri;
  // The link under the pointer, told once each time it changes.
  std::string hovered_link;

  void NewWindow(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = Str(webkit_uri_request_get_uri(request));
    const bool clicked = webkit_navigation_action_is_user_gesture(action);
    if (!clicked) {
      owner->events_.popup_blocked.emit(uri);
    } else if (MayOpenInPlace(uri, Facts().uri) && OfferPage(uri, Behind(action))) {
      return;
    }
    // Opened in this view by us: the engine's own decision will not carry the click.
    if (clicked) permits.Navigation(uri, true, false);
    new_window = action;
    Dispatch(EngineEvent::NewWindow(uri, clicked));
    new_window = nullptr;
  }

  // Offers the window a view of its own loading `uri`; false when nobody
  // took it.
  bool OfferPage(const std::string& uri, bool background) {
    if (owner->events_.new_page.empty()) return false;
    std::unique_ptr<WebKitView> page(new WebKitView(*downloads, nullptr, session));
    page->state_->search_site = search_site;
    page->state_->permits.UserOpened(uri);
    page->state_->UserRequest(EngineEvent::Open(uri));
    NewPageRequest request{std::move(page), background};
    owner->events_.new_page.emit(request);
    return request.view == nullptr;
  }
};

// The engine's signals, each turned into an event for a reducer or a signal
// of the view; `data` is the view's State.
struct WebKitView::EngineSignals {
  static gboolean OnEnterFullScreen(WebKitWebView*, gpointer data) {
    static_cast<State*>(data)->was_full_screen = true;
    static_cast<State*>(data)->owner->events_.page_full_screen.emit(true);
    return FALSE;
  }

  static gboolean OnLeaveFullScreen(WebKitWebView*, gpointer data) {
    static_cast<State*>(data)->owner->events_.page_full_screen.emit(false);
    return FALSE;
  }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* state = static_cast<State*>(data);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        state->tools.Dispatch(FindEvent::With(find_events::PageStarted{}));
        state->Dispatch(EngineEvent::Kind::kLoadStarted);
        break;
      case WEBKIT_LOAD_REDIRECTED: state->Dispatch(EngineEvent::Kind::kLoadRedirected); break;
      case WEBKIT_LOAD_COMMITTED:
        // The page that says the certificate was refused keeps its address.
        if (Str(webkit_web_view_get_uri(state->view)) != state->refused_certificate_uri)
          state->refused_certificate_uri.clear();
        state->owner->events_.security_changed.emit();
        state->dialogs->NewPage();
        state->permits.NewPage();
        state->Dispatch(EngineEvent::Kind::kLoadCommitted);
        if (!state->closed)
          state->owner->events_.load_committed.emit(
              {Str(webkit_web_view_get_uri(state->view)), state->machine.own_active});
        break;
      case WEBKIT_LOAD_FINISHED:
        state->owner->events_.security_changed.emit();
        state->Dispatch(EngineEvent::Kind::kLoadFinished);
        break;
    }
  }

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                               gpointer data) {
    // The address and the message are copied into the event, as the engine's strings need not
    // outlast this call.
    static_cast<State*>(data)->Dispatch(
        EngineEvent::Failed(ErrorOf(error), Str(uri), Str(error->message), ProblemOf(error)));
    return TRUE;  // never the engine's own error page: ours follows when the load finishes
  }

  static gboolean OnLoadFailedWithTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                            GTlsCertificateFlags errors, gpointer data) {
    static_cast<State*>(data)->refused_certificate_uri = Str(uri);
    static_cast<State*>(data)->owner->events_.security_changed.emit();
    static_cast<State*>(data)->Dispatch(EngineEvent::TlsFailed(Str(uri), errors));
    return TRUE;  // handled: no load-failed follows, the load just finishes
  }

  static void OnTitleChanged(GObject*, GParamSpec*, gpointer data) {
    static_cast<State*>(data)->Dispatch(EngineEvent::Kind::kTitleChanged);
  }

  static void OnUriChanged(GObject*, GParamSpec*, gpointer data) {
    static_cast<State*>(data)->Dispatch(EngineEvent::Kind::kUriChanged);
  }

  static void OnLoadingChanged(GObject*, GParamSpec*, gpointer data) {
    static_cast<State*>(data)->Dispatch(EngineEvent::Kind::kLoadingChanged);
  }

  static void OnProgressChanged(GObject*, GParamSpec*, gpointer data) {
    static_cast<State*>(data)->owner->events_.progress_changed.emit();
  }

  static gboolean OnShowNotification(WebKitWebView*, WebKitNotification* notification,
                                     gpointer data) {
    static_cast<State*>(data)->owner->events_.notification.emit(
        Str(webkit_notification_get_title(notification)),
        Str(webkit_notification_get_body(notification)));
    return TRUE;  // shown by the window, on the desktop
  }

  static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    auto* state = static_cast<State*>(data);
    std::string link;
    if (webkit_hit_test_result_context_is_link(hit))
      link = Str(webkit_hit_test_result_get_link_uri(hit));
    if (link == state->hovered_link) return;
    state->hovered_link = link;
    state->owner->events_.link_hovered.emit(link);
  }

  static void OnResponsiveChanged(GObject*, GParamSpec*, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->Dispatch(
        EngineEvent::Responsiveness(webkit_web_view_get_is_web_process_responsive(state->view)));
  }

  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    auto* state = static_cast<State*>(data);
    state->dialogs->Dismiss();
    state->Dispatch(EngineEvent::ProcessEnded(reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API));
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      // The engine's own new window is refused in each case; NewWindow() then opens the address
      // our way. The action is still usable, as the decision that holds it lives until this
      // handler returns.
      webkit_policy_decision_ignore(decision);
      state->NewWindow(action);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      // A link the user asked to open behind this page goes to a tab of its own.
      if (webkit_navigation_action_get_navigation_type(action) ==
              WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
          webkit_navigation_action_is_user_gesture(action) && Behind(action)) {
        const std::string uri =
            Str(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        // If the address may not be opened or nobody takes the page, the click falls through and
        // loads here as an ordinary one.
        if (MayOpenInPlace(uri, state->Facts().uri) && state->OfferPage(uri, true)) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
      }
      // Notes how this navigation came about, so that a download resulting from it can be judged.
      // FALSE then leaves the navigation itself to the engine.
      state->permits.Navigation(
          Str(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))),
          webkit_navigation_action_is_user_gesture(action),
          webkit_navigation_action_is_redirect(action));
      return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Lent to Run() for the length of the dispatch. If a kDownload command comes out of it,
      // `response_handled` turns true and the engine is told that the decision is made; otherwise
      // its default applies.
      state->response = decision;
      state->response_handled = false;
      state->Dispatch(EngineEvent::Response(
          webkit_response_policy_decision_is_main_frame_main_resource(response),
          webkit_response_policy_decision_is_mime_type_supported(response)));
      state->response = nullptr;
      return state->response_handled;
    }
    return FALSE;
  }

  // Windows that script opens without asking for the policy first. One from
  // a click gets a view related to this one, as the page's script expects.
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (webkit_navigation_action_is_user_gesture(action) && !state->owner->events_.new_page.empty()) {
      auto page = std::make_unique<WebKitView>(*state->downloads, *state->owner);
      page->state_->search_site = state->search_site;
      WebKitWebView* made = page->state_->view;
      NewPageRequest request{std::move(page), Behind(action)};
      state->owner->events_.new_page.emit(request);
      if (!request.view) return GTK_WIDGET(made);
    }
    state->NewWindow(action);
    return nullptr;
  }

  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                WebKitHitTestResult* hit, gpointer data) {
    auto* self = static_cast<State*>(data);
    std::weak_ptr<State> weak = self->weak_from_this();
    const std::string link = hit && webkit_hit_test_result_context_is_link(hit)
                                 ? Str(webkit_hit_test_result_get_link_uri(hit))
                                 : std::string();
    const bool tabs = !self->owner->events_.new_page.empty() && MayOpenInPlace(link, self->Facts().uri);
    MakeContextMenuJapanese(
        menu,
        [weak](Command command) {
          if (auto state = weak.lock()) state->owner->events_.menu_command.emit(command);
        },
        tabs ? link : std::string(), [weak](const std::string& uri) {
          if (auto state = weak.lock(); state && !state->closed) state->OfferPage(uri, true);
        });
    return FALSE;  // the engine shows it
  }
};

gboolean WebKitView::PermissionAsks::OnRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                                              gpointer data) {
  auto* asks = static_cast<PermissionAsks*>(data);
  WebView::PermissionRequest asked;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    asked.kind = PermissionKind::kLocation;
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    asked.kind = PermissionKind::kNotifications;
  } else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
    asked.kind = PermissionKind::kPointerLock;
  } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    if (!video && !audio) return FALSE;  // a screen: the engine refuses it
    asked.kind = video && audio ? PermissionKind::kCameraAndMicrophone
                 : video        ? PermissionKind::kCamera
                                : PermissionKind::kMicrophone;
  } else {
    return FALSE;  // anything else: the engine's default, which refuses
  }
  const std::string uri = Str(webkit_web_view_get_uri(view));
  if (WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri.c_str())) {
    asked.origin = Take(webkit_security_origin_to_string(origin));
    asked.host = Str(webkit_security_origin_get_host(origin));
    webkit_security_origin_unref(origin);
  }
  if (asked.host.empty()) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  asked.id = asks->next_id_++;
  asks->waiting_.emplace(asked.id, Share(request));
  asks->s_.owner->events_.permission_requested.emit(asked);
  return TRUE;
}

void WebKitView::PermissionAsks::Answer(uint64_t id, bool allow) {
  auto found = waiting_.find(id);
  if (found == waiting_.end()) return;  // the page went meanwhile
  GRef<WebKitPermissionRequest> request = std::move(found->second);
  waiting_.erase(found);
  // The engine ends a pointer lock as soon as the view is not the focus, and
  // the click on 許可 gave it to the button.
  if (allow && WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request.get()))
    gtk_widget_grab_focus(GTK_WIDGET(s_.view));
  if (allow)
    webkit_permission_request_allow(request.get());
  else
    webkit_permission_request_deny(request.get());
}

void WebKitView::PermissionAsks::DenyAll() {
  auto pending = std::move(waiting_);
  waiting_.clear();
  for (auto& [id, request] : pending) webkit_permission_request_deny(request.get());
}

WebKitView::WebKitView(Downloads& downloads) : WebKitView(downloads, nullptr, nullptr) {}

WebKitView::WebKitView(Downloads& downloads, const WebKitView& opener)
    : WebKitView(downloads, &opener, opener.state_->session) {}

WebKitView::WebKitView(Downloads& downloads, const WebKitView* opener,
                       std::shared_ptr<EngineSession> session, bool before_window)
    : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.owner = this;
  s.downloads = &downloads;
  s.session = std::move(session);
  WebKitWebContext* context = s.session ? s.session->context : SharedContext();
  s.view = opener ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view",
                                                 opener->state_->view, nullptr))
                  : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                 context, nullptr));
  g_object_ref_sink(s.view);
  WebKitSettings* settings = webkit_web_view_get_settings(s.view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // Script's windows all reach OnCreate, which tells a click's from a
  // pop-up nobody asked for (blocked there, with a notice).
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  if (SoftwareGlOnly())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(&EngineSignals::OnLoadChanged), &s);
  g_signal_connect(s.view, "load-failed", G_CALLBACK(&EngineSignals::OnLoadFailed), &s);
  g_signal_connect(s.view, "load-failed-with-tls-errors",
                   G_CALLBACK(&EngineSignals::OnLoadFailedWithTlsErrors), &s);
  g_signal_connect(s.view, "notify::title", G_CALLBACK(&EngineSignals::OnTitleChanged), &s);
  g_signal_connect(s.view, "notify::uri", G_CALLBACK(&EngineSignals::OnUriChanged), &s);
  g_signal_connect(s.view, "notify::is-loading", G_CALLBACK(&EngineSignals::OnLoadingChanged), &s);
  for (const char* what : {"notify::estimated-load-progress", "notify::is-loading"})
    g_signal_connect(s.view, what, G_CALLBACK(&EngineSignals::OnProgressChanged), &s);
  g_signal_connect(s.view, "mouse-target-changed", G_CALLBACK(&EngineSignals::OnMouseTarget), &s);
  g_signal_connect(s.view, "permission-request", G_CALLBACK(&PermissionAsks::OnRequest), &s.asks);
  g_signal_connect(s.view, "show-notification", G_CALLBACK(&EngineSignals::OnShowNotification), &s);
  g_signal_connect(s.view, "notify::favicon", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     static_cast<State*>(data)->owner->events_.state_changed.emit();
                   }),
                   &s);
  g_signal_connect(s.view, "notify::is-web-process-responsive",
                   G_CALLBACK(&EngineSignals::OnResponsiveChanged), &s);
  g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(&EngineSignals::OnWebProcessTerminated),
                   &s);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(&EngineSignals::OnDecidePolicy), &s);
  g_signal_connect(s.view, "create", G_CALLBACK(&EngineSignals::OnCreate), &s);
  g_signal_connect(s.view, "context-menu", G_CALLBACK(&EngineSignals::OnContextMenu), &s);
  s.dialogs = std::make_unique<ScriptDialogs>(s.view);
  g_object_set_data(G_OBJECT(s.view), kDownloadPermitsKey, &s.permits);
  // Before the engine sees them: presses the page itself cannot make.
  for (const char* input : {"button-press-event", "key-press-event"})
    g_signal_connect(s.view, input, G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                       static_cast<State*>(data)->permits.UserInput();
                       return FALSE;
                     }),
                     &s);
  g_signal_connect_after(s.view, "draw", G_CALLBACK(&FlushOwnWindow), nullptr);
  g_signal_connect(s.view, "enter-fullscreen", G_CALLBACK(&EngineSignals::OnEnterFullScreen), &s);
  g_signal_connect(s.view, "leave-fullscreen", G_CALLBACK(&EngineSignals::OnLeaveFullScreen), &s);
  s.tools.Watch(s.view);
  // The downloads' window is built when they first watch; a view made
  // ahead of the window leaves that until a window asks for it (nothing can
  // be downloaded before then).
  if (!before_window) {
    s.WatchDownloads();
    if (!s.session) SpellCheckingOnce();
  }
  gtk_widget_show(GTK_WIDGET(s.view));
}

namespace {

// Ends the view for good: deletes the toolkit's wrapper of it, which
// destroys it, then gives back the reference taken when it was made. The
// wrapper counts that reference as its own in some of the ways a view comes
// to be destroyed (a container going first) and not in others; whichever it
// was, the view goes now, with the web context it holds. Destroying the
// widget without deleting the wrapper would keep both for the whole run.
void EndView(Gtk::Widget* wrapper, GRef<WebKitWebView> view) {
  // Data is let go of when the object is freed, not merely destroyed.
  constexpr char kFreedKey[] = "vellor-view-freed";
  bool freed = false;
  g_object_set_data_full(G_OBJECT(view.get()), kFreedKey, &freed,
                         +[](gpointer flag) { *static_cast<bool*>(flag) = true; });
  delete wrapper;
  if (freed) {
    view.release();  // given back already
    return;
  }
  g_object_steal_data(G_OBJECT(view.get()), kFreedKey);
}

}  // namespace

WebKitView::~WebKitView() {
  State& s = *state_;
  Close();
  GRef<WebKitWebView> view(s.view);  // the reference taken when it was made
  GtkWidget* widget = GTK_WIDGET(view.get());
  if (!s.was_full_screen) {
    EndView(s.widget, std::move(view));
    return;
  }
  // The engine keeps a timer of its own for a while after a page's full
  // screen, which reaches into the view: the view goes a little later.
  if (GtkWidget* parent = gtk_widget_get_parent(widget))
    gtk_container_remove(GTK_CONTAINER(parent), widget);
  struct Last {
    GRef<WebKitWebView> view;
    Gtk::Widget* wrapper;
  };
  g_timeout_add_seconds(
      kFullScreenSettleSeconds,
      +[](gpointer data) {
        std::unique_ptr<Last> last(static_cast<Last*>(data));
        EndView(last->wrapper, std::move(last->view));
        return G_SOURCE_REMOVE;
      },
      new Last{std::move(view), s.widget});
}

void WebKitView::Navigate(const std::string& address) {
  State& s = *state_;
  if (s.closed) return;
  // Worked out here only for the permit. The reducer gets the text as typed, together with the
  // search site, and other outcomes than a plain load earn no permit.
  AddressDecision decision = DecideAddress(address);
  if (decision.action == AddressAction::kLoad) s.permits.UserOpened(decision.uri);
  s.UserRequest(EngineEvent::Navigate(address, s.search_site));
}

void WebKitView::GoBack() {
  State& s = *state_;
  // Whether there is somewhere to go back to is asked here, as Facts() does not carry it.
  if (!s.closed) s.UserRequest(EngineEvent::GoBack(webkit_web_view_can_go_back(s.view)));
}

void WebKitView::GoForward() {
  State& s = *state_;
  if (!s.closed) s.UserRequest(EngineEvent::GoForward(webkit_web_view_can_go_forward(s.view)));
}

void WebKitView::GoHome() {
  State& s = *state_;
  if (std::exchange(s.home_started, false) && !s.closed) {
    // The load is the one GoingHome began; the listeners that came since
    // hear of it now, as they would have of their own.
    events_.state_changed.emit();
    events_.progress_changed.emit();
    return;
  }
  s.UserRequest(EngineEvent::Open(kHomePageUri));
}

std::unique_ptr<WebKitView> WebKitView::GoingHome(Downloads& downloads) {
  std::unique_ptr<WebKitView> view(
      new WebKitView(downloads, nullptr, nullptr, /*before_window=*/true));
  State& s = *view->state_;
  s.UserRequest(EngineEvent::Open(kHomePageUri));
  s.home_started = true;
  // The engine finishes launching the web process from the main loop, and
  // the process waits for that; the window is built next and would hold it
  // back (past some 40 ms, by half a second). What the engine queued runs
  // now; a few dispatches, nothing of ours is queued yet.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  TraceMark("start: engine's queue run");
  g_idle_add(
      +[](gpointer) {
        SpellCheckingOnce();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return view;
}

void WebKitView::GoSearch() { state_->UserRequest(EngineEvent::Open(state_->search_site)); }

void WebKitView::Refresh() { state_->UserRequest(EngineEvent::Of(EngineEvent::Kind::kRefresh)); }

void WebKitView::Stop() { state_->UserRequest(EngineEvent::Of(EngineEvent::Kind::kStop)); }

bool WebKitView::Responsive() {
  State& s = *state_;
  // A closed view counts as responsive, so the window is never told that a page which has already
  // ended is hanging.
  return s.closed || ViewOf(s.machine).responsive;
}

// Goes through the reducer and, unlike Close(), leaves the handlers connected and the view open
// for another address.
void WebKitView::EndPage() { state_->UserRequest(EngineEvent::Of(EngineEvent::Kind::kEndPage)); }

void WebKitView::Close() {
  State& s = *state_;
  if (s.closed) return;
  s.closed = true;
  g_signal_handlers_disconnect_by_data(s.view, &s);
  g_signal_handlers_disconnect_by_data(s.view, &s.asks);
  s.tools.Close();
  s.dialogs.reset();
  s.asks.DenyAll();
  g_cancellable_cancel(s.cancellable.get());
  for (int t = 0; t < kEngineTimerCount; ++t) s.CancelTimer(static_cast<EngineTimer>(t));
  webkit_web_view_stop_loading(s.view);
  // A spinning page would otherwise go on for a while after its window.
  webkit_web_view_terminate_web_process(s.view);
}

// Title, address and busy state come from the reduced state, so they agree with each other even
// while a page of our own is in the way, and can still be read after Close().
std::string WebKitView::LocationName() { return ViewOf(state_->machine).title; }

std::string WebKitView::LocationURL() { return ViewOf(state_->machine).address; }

bool WebKitView::Busy() { return ViewOf(state_->machine).busy; }

Gtk::Widget& WebKitView::Widget() {
  State& s = *state_;
  // Wrapped when a window first asks: a view made before the window (at
  // start-up) must not need gtkmm set up.
  if (!s.widget) {
    s.widget = Glib::wrap(GTK_WIDGET(s.view));
    s.WatchDownloads();
  }
  return *s.widget;
}

PageTools& WebKitView::Tools() { return state_->tools; }

void WebKitView::PageToolsOnView::Watch(WebKitWebView* view) {
  finder_ = webkit_web_view_get_find_controller(view);
  g_signal_connect(finder_, "found-text", G_CALLBACK(&OnFoundText), this);
  g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(&OnFailedToFindText), this);
}

void WebKitView::PageToolsOnView::Close() { g_signal_handlers_disconnect_by_data(finder_, this); }

void WebKitView::PageToolsOnView::Dispatch(const FindEvent& event) {
  FindTransition step = ReduceFind(find_, event);
  find_ = std::move(step.state);
  for (const FindCommand& command : step.commands) Run(command);
}

void WebKitView::PageToolsOnView::Run(const FindCommand& command) {
  using K = FindCommand::Kind;
  switch (command.kind) {
    case K::kClearSelection:
      webkit_web_view_evaluate_javascript(s_.view, "getSelection().removeAllRanges()", -1, kUiWorld,
                                          nullptr, s_.cancellable.get(), &OnSelectionCleared,
                                          new FindRequest{s_.weak_from_this(), command.seq});
      break;
    case K::kSearch:
      webkit_find_controller_search(
          finder_, command.text.c_str(),
          WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND,
          PageTools::kFindLimit);
      break;
    case K::kSearchNext:
      webkit_find_controller_search_next(finder_);
      break;
    case K::kSearchPrevious:
      webkit_find_controller_search_previous(finder_);
      break;
    case K::kFinish:
      webkit_find_controller_search_finish(finder_);
      break;
    case K::kAnswer:
      s_.owner->events_.find_result.emit({command.answer.current, command.answer.count});
      break;
  }
}

void WebKitView::PageToolsOnView::OnSelectionCleared(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FindRequest> request(static_cast<FindRequest*>(data));
  // No script here: the search goes on anyway.
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (std::shared_ptr<State> state = request->state.lock())
    state->tools.Dispatch(FindEvent::With(find_events::SelectionCleared{request->seq}));
}

void WebKitView::PageToolsOnView::OnFoundText(WebKitFindController*, guint match_count, gpointer data) {
  static_cast<PageToolsOnView*>(data)->Dispatch(FindEvent::With(find_events::Found{match_count}));
}

void WebKitView::PageToolsOnView::OnFailedToFindText(WebKitFindController*, gpointer data) {
  static_cast<PageToolsOnView*>(data)->Dispatch(FindEvent::With(find_events::NotFound{}));
}

void WebKitView::PageToolsOnView::Find(const std::string& text, FindStep step) {
  if (s_.closed) return;
  FindMove move = FindMove::kFirst;
  switch (step) {
    case FindStep::kFirst: move = FindMove::kFirst; break;
    case FindStep::kNext: move = FindMove::kNext; break;
    case FindStep::kPrevious: move = FindMove::kPrevious; break;
  }
  Dispatch(FindEvent::With(find_events::Find{text, move}));
}

void WebKitView::PageToolsOnView::EndFind() { Dispatch(FindEvent::With(find_events::End{})); }

double WebKitView::PageToolsOnView::Zoom() { return webkit_web_view_get_zoom_level(s_.view); }

void WebKitView::PageToolsOnView::SetZoom(double factor) {
  if (!s_.closed) webkit_web_view_set_zoom_level(s_.view, factor);
}

namespace {

// What the user chose in the print dialog last, offered again next time.
GRef<GtkPrintSettings>& LastPrintSettings() {
  // One for the process, so a choice made in one window is offered in the next. It is null until
  // something has been printed.
  static GRef<GtkPrintSettings> settings;
  return settings;
}

void OnPrintFailed(WebKitPrintOperation* operation, GError* error, gpointer) {
  // Printing goes on after the dialog: the window may have closed since.
  g_autoptr(WebKitWebView) view = nullptr;
  // Yields a new reference, which keeps the view alive while the message below runs its own main
  // loop.
  g_object_get(operation, "web-view", &view, nullptr);
  GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  // For a widget in no window GTK returns the topmost parent, or the widget itself. The test
  // catches this, and the message then opens without a parent.
  GtkWindow* parent =
      toplevel && gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "印刷できませんでした。");
  // Passed as an argument and not as the format, so a percent sign in the engine's message is
  // shown as it is.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", error->message);
  gtk_window_set_title(GTK_WINDOW(dialog), "印刷");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// The operation's reference, handed over when printing went on, goes with it.
void OnPrintFinished(WebKitPrintOperation* operation, gpointer) { Adopt(operation); }

}  // namespace

void WebKitView::PageToolsOnView::Print() {
  if (s_.closed) return;
  WebKitWebView* view = s_.view;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GRef<WebKitPrintOperation> operation = Adopt(webkit_print_operation_new(view));
  GRef<GtkPrintSettings> offered =
      Adopt(PrintSettingsFor(Str(webkit_web_view_get_title(view)), LastPrintSettings().get()));
  webkit_print_operation_set_print_settings(operation.get(), offered.get());
  g_signal_connect(operation.get(), "failed", G_CALLBACK(OnPrintFailed), nullptr);
  WebKitPrintOperationResponse response;
  {
    // The view must outlive the dialog's own main loop, whatever closes meanwhile.
    GRef<WebKitWebView> kept = Share(view);
    response = webkit_print_operation_run_dialog(operation.get(), parent);
  }
  if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) return;
  if (GtkPrintSettings* chosen = webkit_print_operation_get_print_settings(operation.get()))
    LastPrintSettings() = Share(chosen);
  // Printing goes on after the dialog; the operation ends itself.
  g_signal_connect(operation.get(), "finished", G_CALLBACK(OnPrintFinished), nullptr);
  operation.release();
}

void WebKitView::PageToolsOnView::LeaveFullScreen() {
  if (s_.closed) return;
  webkit_web_view_evaluate_javascript(
      s_.view, "if (document.fullscreenElement) document.exitFullscreen();", -1, kUiWorld,
      nullptr, nullptr, nullptr, nullptr);
}

namespace {

// Waits for the parts of one clearing, then runs `done` once.
struct ClearJob {
  // Starting at 1 keeps the job alive until the last part has been started. With two parts it goes
  // 1, 2, 3, then back to 2 when ClearData() is done starting them, and to 0 as they end.
  int pending = 1;  // the part that starts them all
  std::function<void()> done;
  // Each part calls this exactly once. The last call deletes the job, so a caller must not touch
  // it afterwards. A plain int is enough because the calls come from one main loop.
  void Finished() {
    if (--pending == 0) {
      if (done) done();
      delete this;
    }
  }
  // Takes over the error and frees it; null means success. A failure is only logged, so the other
  // parts go on and `done` still runs.
  static void Report(const char* what, GError* error) {
    if (!error) return;
    std::cerr << "Vellor+: 閲覧データを消去できませんでした (" << what << "): " << error->message << "\n";
    g_error_free(error);
  }
};

// What the cookie search needs when its reply comes. The hosts are its own copy, while the job
// belongs to itself and is only pointed at.
struct CookieRemoval {
  ClearJob* job;
  std::vector<std::string> hosts;
};

}  // namespace

void WebKitView::ClearData(unsigned kinds, std::int64_t since_us, std::vector<std::string> hosts,
                           std::function<void()> done) {
  constexpr unsigned kSiteData =
      WEBKIT_WEBSITE_DATA_SESSION_STORAGE | WEBKIT_WEBSITE_DATA_LOCAL_STORAGE | WEBKIT_WEBSITE_DATA_WEBSQL_DATABASES |
      WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES | WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE |
      WEBKIT_WEBSITE_DATA_PLUGIN_DATA | WEBKIT_WEBSITE_DATA_HSTS_CACHE |
      WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS | WEBKIT_WEBSITE_DATA_DOM_CACHE |
      WEBKIT_WEBSITE_DATA_DEVICE_ID_HASH_SALT | WEBKIT_WEBSITE_DATA_ITP;
  const bool all_time = since_us <= 0;
  unsigned types = 0;
  if (kinds & kCookiesAndSiteData) types |= kSiteData | (all_time ? WEBKIT_WEBSITE_DATA_COOKIES : 0);
  // The engine keeps a span's disk cache records (their times are not the
  // visits'), so the cache goes whole whatever the span, as peers do.
  const unsigned cache_types =
      (kinds & kCache) ? unsigned(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE) : 0u;
  if (all_time) types |= cache_types;
  const bool site_cookies = !all_time && (kinds & kCookiesAndSiteData) && !hosts.empty();
  WebKitWebsiteDataManager* manager =
      state_->closed ? nullptr : webkit_web_view_get_website_data_manager(state_->view);
  auto* job = new ClearJob{1, std::move(done)};
  auto clear = [&](unsigned what, GTimeSpan span) {
    if (!manager || !what) return;
    ++job->pending;
    webkit_website_data_manager_clear(
        manager, WebKitWebsiteDataTypes(what), span, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
          ClearJob::Report("clear", error);
          static_cast<ClearJob*>(data)->Finished();
        },
        job);
  };
  // The engine counts back from now: 0 is everything.
  clear(types, all_time ? 0 : std::max<GTimeSpan>(1, g_get_real_time() - since_us));
  if (!all_time) clear(cache_types, 0);
  if (manager && site_cookies) {
    // Its cookies carry no time: the sites visited in the span lose theirs.
    ++job->pending;
    webkit_website_data_manager_fetch(
        manager, WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<CookieRemoval> removal(static_cast<CookieRemoval*>(data));
          auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
          GError* error = nullptr;
          GList* sites = webkit_website_data_manager_fetch_finish(manager, result, &error);
          ClearJob::Report("fetch", error);
          GList* chosen = nullptr;
          for (GList* s = sites; s; s = s->next) {
            auto* site = static_cast<WebKitWebsiteData*>(s->data);
            if (SiteCoversAny(Str(webkit_website_data_get_name(site)), removal->hosts))
              chosen = g_list_prepend(chosen, webkit_website_data_ref(site));
          }
          g_list_free_full(sites, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
          if (!chosen) {
            removal->job->Finished();
            return;
          }
          webkit_website_data_manager_remove(
              manager, WEBKIT_WEBSITE_DATA_COOKIES, chosen, nullptr,
              +[](GObject* source, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
                ClearJob::Report("remove", error);
                static_cast<ClearJob*>(data)->Finished();
              },
              removal->job);
          g_list_free_full(chosen, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        },
        new CookieRemoval{job, std::move(hosts)});
  }
  job->Finished();
}

double WebKitView::LoadProgress() {
  State& s = *state_;
  // The engine's estimate stays at its last value after a load, so 0 is returned here when nothing
  // is loading.
  if (s.closed || !webkit_web_view_is_loading(s.view)) return 0;
  return webkit_web_view_get_estimated_load_progress(s.view);
}

void WebKitView::AnswerPermission(uint64_t id, bool allow) { state_->asks.Answer(id, allow); }

void InitializeNotificationSites(std::vector<std::string> allowed,
                                 std::vector<std::string> refused) {
  // Replaces both lists as a whole. They reach the engine only through the context's permission
  // signal, so they have to be set before the first page starts.
  RememberedNotificationSites() = {std::move(allowed), std::move(refused)};
}

SiteSecurity WebKitView::Security() {
  State& s = *state_;
  if (s.closed) return SiteSecurity::kNone;
  ConnectionFacts facts;
  facts.uri = Str(webkit_web_view_get_uri(s.view));
  GTlsCertificate* certificate = nullptr;
  GTlsCertificateFlags problems = GTlsCertificateFlags(0);
  // The certificate is only lent by the engine and is not freed here. Both tests are needed, as
  // the call can succeed without handing one over.
  facts.has_certificate =
      webkit_web_view_get_tls_info(s.view, &certificate, &problems) && certificate;
  // The engine fails every load whose certificate does not check out
  // (WEBKIT_TLS_ERRORS_POLICY_FAIL), unless that very certificate was
  // allowed for the host: a page that arrived was accepted, and its flags
  // only repeat what the allowance overrode. The program allows none.
  const bool policy_fails = webkit_website_data_manager_get_tls_errors_policy(
                                webkit_web_view_get_website_data_manager(s.view)) ==
                            WEBKIT_TLS_ERRORS_POLICY_FAIL;
  facts.problems = policy_fails ? 0 : problems;
  // The test for an empty address matters: with nothing loaded and nothing refused both strings
  // are empty, and would otherwise count as a match.
  facts.certificate_refused = !facts.uri.empty() && facts.uri == s.refused_certificate_uri;
  return SecurityOf(facts);
}

std::optional<CertificateFacts> WebKitView::Certificate() {
  State& s = *state_;
  GTlsCertificate* certificate = nullptr;
  GTlsCertificateFlags problems = GTlsCertificateFlags(0);
  // The order matters: a closed view is not asked at all, and the certificate is looked at only
  // after the call has succeeded.
  if (s.closed || !webkit_web_view_get_tls_info(s.view, &certificate, &problems) || !certificate)
    return std::nullopt;
  CertificateFacts facts;
  g_autofree gchar* subject = nullptr;
  g_autofree gchar* issuer = nullptr;
  g_autoptr(GDateTime) until = nullptr;
  // These are copies that the automatic pointers free, unlike the certificate, which stays the
  // engine's.
  g_object_get(certificate, "subject-name", &subject, "issuer-name", &issuer, "not-valid-after",
               &until, nullptr);
  facts.subject = Str(subject);
  facts.issuer = Str(issuer);
  // Without an end date the field keeps its default.
  if (until) facts.not_after = g_date_time_to_unix(until);
  return facts;
}

std::string WebKitView::SessionState() {
  State& s = *state_;
  if (s.closed) return {};
  // A reference of our own that is given back as soon as the state has been turned into bytes.
  WebKitWebViewSessionState* session = webkit_web_view_get_session_state(s.view);
  if (!session) return {};
  GBytes* bytes = webkit_web_view_session_state_serialize(session);
  webkit_web_view_session_state_unref(session);
  if (!bytes) return {};
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The bytes are binary and may contain zeros, hence the explicit size. For zero bytes GLib
  // returns a null pointer, which must not reach the constructor. An empty result is what
  // RestoreSession() turns away.
  std::string out(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return out;
}

bool WebKitView::RestoreSession(const std::string& state) {
  State& s = *state_;
  // False tells the caller that nothing is loading, so it has to open a page itself. The same goes
  // for the two other failures below.
  if (s.closed || state.empty()) return false;
  // Copies the text, so `state` need not outlive the call.
  GBytes* bytes = g_bytes_new(state.data(), state.size());
  WebKitWebViewSessionState* session = webkit_web_view_session_state_new(bytes);
  g_bytes_unref(bytes);
  // The engine returns null for bytes it cannot read as a saved state.
  if (!session) return false;
  webkit_web_view_restore_session_state(s.view, session);
  webkit_web_view_session_state_unref(session);
  // The list comes back without a page: its current entry loads now.
  WebKitBackForwardListItem* item =
      webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(s.view));
  if (!item) return false;
  // Given straight to the engine, not through an event; the reducer learns of the load from the
  // signals it causes.
  webkit_web_view_go_to_back_forward_list_item(s.view, item);
  return true;
}

Cairo::RefPtr<Cairo::Surface> WebKitView::Favicon() {
  if (state_->closed) return {};
  cairo_surface_t* icon = webkit_web_view_get_favicon(state_->view);
  if (!icon) return {};
  // The engine only lends the surface. With has_reference false the wrapper adds a reference of
  // its own, so the icon stays valid after the page changes.
  return Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(icon, /*has_reference=*/false));
}

// Takes effect with the next search or address; a page already shown is left alone.
void WebKitView::SetSearchSite(std::string site) { state_->search_site = std::move(site); }

std::unique_ptr<WebView> CreateWebKitView(Downloads& downloads) {
  return std::make_unique<WebKitView>(downloads);
}

bool WebKitView::Ephemeral() const { return webkit_web_view_is_ephemeral(state_->view); }

PrivateEngine::PrivateEngine(Downloads& downloads) : downloads_(downloads) {}

std::unique_ptr<WebKitView> PrivateEngine::MakeView() {
  std::shared_ptr<EngineSession> session = session_.lock();
  if (!session) {
    session = std::make_shared<EngineSession>(downloads_);
    session_ = session;
  }
  return std::unique_ptr<WebKitView>(new WebKitView(downloads_, nullptr, std::move(session)));
}

bool PrivateEngine::Open() const { return !session_.expired(); }

std::unique_ptr<WebView> CreateWebKitViewGoingHome(Downloads& downloads) {
  return WebKitView::GoingHome(downloads);
}

}  // namespace vellor
