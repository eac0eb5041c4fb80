#include "browse/engine/WebKitView.h"

#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>

#include "browse/Address.h"
#include "browse/ErrorPages.h"
#include "browse/engine/Downloads.h"
#include "browse/engine/GStrings.h"

namespace vellor {
namespace {

// A world of our own: page scripts cannot redefine document.title in it.
constexpr char kTitleWorld[] = "vellor-title";
// A reply that never comes (a page script spinning forever) must not leave
// the view busy for good.
constexpr guint kTitleReplyLimitMs = 1000;
// How long to wait for notify::title when the script could not run.
constexpr guint kTitleNotifyWaitMs = 50;
// A page whose web process keeps dying gets the crash page this often only.
constexpr int kMaxCrashPages = 3;

// Serves the GResources under /vellorplus/ as vellor:///<path>. The handler
// runs in this process, so it sees our resources whatever the sandbox hides.
void ServeResource(WebKitURISchemeRequest* request, gpointer) {
  std::string key = "/vellorplus" + Take(g_uri_unescape_string(
                                        Str(webkit_uri_scheme_request_get_path(request)).c_str(),
                                        nullptr));
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!bytes) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gsize size = 0;
  const guchar* data = static_cast<const guchar*>(g_bytes_get_data(bytes, &size));
  gchar* type = g_content_type_guess(key.c_str(), data, size, nullptr);
  gchar* mime = g_content_type_get_mime_type(type);
  std::string content_type = Str(mime);
  if (content_type.empty()) content_type = "application/octet-stream";
  // Our text resources are UTF-8; without this a page lacking <meta charset>
  // would be decoded as Latin-1.
  if (content_type.rfind("text/", 0) == 0) content_type += "; charset=utf-8";
  g_free(mime);
  g_free(type);

  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Whether the only GL here is Mesa's software one (llvmpipe): no GPU render
// node we may open (as under Xvfb, in most VMs and containers), or software GL
// forced by the user. Compositing on it costs about 50 MB in every web process,
// so views then draw without it; with a GPU they keep the engine's default,
// hardware compositing.
bool SoftwareGlOnly() {
  static const bool software = [] {
    const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE");
    if (forced && *forced && g_strcmp0(forced, "0") != 0 && g_ascii_strcasecmp(forced, "false") != 0)
      return true;
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return true;
    bool gpu = false;
    while (const char* name = g_dir_read_name(dir)) {
      if (!g_str_has_prefix(name, "renderD")) continue;
      gchar* node = g_build_filename("/dev/dri", name, nullptr);
      // vgem only shares buffers; it draws nothing.
      gchar* driver_link = g_strdup_printf("/sys/class/drm/%s/device/driver", name);
      gchar* driver = g_file_read_link(driver_link, nullptr);
      gchar* driver_name = driver ? g_path_get_basename(driver) : nullptr;
      if (g_access(node, R_OK | W_OK) == 0 && g_strcmp0(driver_name, "vgem") != 0) gpu = true;
      g_free(driver_name);
      g_free(driver);
      g_free(driver_link);
      g_free(node);
    }
    g_dir_close(dir);
    return !gpu;
  }();
  return software;
}

// The program's own folder below an XDG base folder, private to the user:
// cookies are logins, and the site data holds what sites stored.
std::string PrivateFolder(const char* base) {
  gchar* path = g_build_filename(base, "vellorplus", nullptr);
  std::string folder = path;
  g_free(path);
  if (g_mkdir_with_parents(folder.c_str(), 0700) == 0) g_chmod(folder.c_str(), 0700);
  return folder;
}

// Cookies, local storage, IndexedDB and the HTTP cache outlive the run. The
// cookies are in the engine's SQLite file next to the rest of the site data;
// third-party cookies are refused and the engine's tracking prevention is on.
WebKitWebsiteDataManager* PersistentDataManager() {
  const std::string data = PrivateFolder(g_get_user_data_dir());
  const std::string cache = PrivateFolder(g_get_user_cache_dir());
  auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr));
  webkit_website_data_manager_set_itp_enabled(manager, TRUE);
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
  gchar* file = g_build_filename(data.c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(cookies, file,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(file);
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
  return manager;
}

// One context for the whole process, made when the first view is: the
// sandbox can only be switched on before any web process exists.
WebKitWebContext* SharedContext() {
  static WebKitWebContext* context = [] {
    WebKitWebsiteDataManager* data = PersistentDataManager();
    WebKitWebContext* c = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_sandbox_enabled(c, TRUE);
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    webkit_web_context_register_uri_scheme(c, "vellor", ServeResource, nullptr, nullptr);
    // Local: web sites cannot link to or embed our pages.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(c);
    webkit_security_manager_register_uri_scheme_as_local(security, "vellor");
    webkit_security_manager_register_uri_scheme_as_secure(security, "vellor");
    return c;
  }();
  return context;
}

ErrorPage PageForFailure(const GError* error, std::string_view uri) {
  if (error->domain == G_RESOLVER_ERROR) return ErrorPage::kHostNotFound;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED))
    return ErrorPage::kConnectionRefused;
  if (error->domain == G_TLS_ERROR) return ErrorPage::kTlsNotTrusted;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST) ||
      error->domain == G_RESOURCE_ERROR)
    return ErrorPage::kFileNotFound;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL))
    return ErrorPage::kCannotShowUri;
  // ftp: and friends fail with errors of their own ("FTP URLs are disabled").
  if (!HasScheme(uri, {"http", "https", "file"})) return ErrorPage::kCannotShowUri;
  return ErrorPage::kNetworkError;
}

// Not failures: Stop, a newer load, a download taking over, media.
bool IsQuietFailure(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

// The program has one window, so a link for a new window opens in this view.
// Loading it from here bypasses the page's own limits, so a web page may not
// reach local files or scripts this way; blank windows (filled by script
// later) would only wipe the page.
bool MayOpenInPlace(std::string_view uri, std::string_view current) {
  if (HasScheme(uri, {"http", "https"})) return true;
  for (std::string_view local : {"file", "vellor"}) {
    if (HasScheme(uri, {local}) && HasScheme(current, {local})) return true;
  }
  return false;
}

}  // namespace

// Everything the engine's signals and replies touch. Callbacks that can
// outlive the view hold a weak_ptr to it.
struct WebKitView::State : std::enable_shared_from_this<State> {
  struct Failure {
    ErrorPage page;
    std::string uri;
    std::string message;
  };
  // One of our own pages, loaded with load_alternate_html().
  struct OwnPage {
    ErrorPage page = ErrorPage::kInvalidAddress;
    std::string content_uri;  // what get_uri() reports while it shows
    std::string address;      // what LocationURL() reports instead
  };
  struct TitleRequest {
    std::weak_ptr<State> state;
    uint64_t seq;
  };

  WebKitView* owner = nullptr;
  WebKitWebView* view = nullptr;
  Gtk::Widget* widget = nullptr;
  GCancellable* cancellable = g_cancellable_new();

  std::string name;
  std::string search_site = kSearchSite;
  // Bumped by every navigation; a title read for an older one is stale.
  uint64_t nav = 0;

  bool title_pending = false;
  bool title_awaits_notify = false;
  uint64_t title_seq = 0;  // the latest read; replies of earlier ones are dropped
  uint64_t title_nav = 0;  // the navigation the latest read belongs to
  guint title_timer = 0;

  std::optional<Failure> failure;  // load-failed of the current attempt
  OwnPage own;
  bool own_active = false;     // own is what the view shows (or is about to)
  bool own_requested = false;  // load_alternate_html() called, STARTED not seen yet
  bool attempt_is_own = false;

  // Stop before the engine has even started the request leaves it "loading"
  // for good, with no further event: after a short wait this counts as idle.
  guint stop_check = 0;
  bool stop_stalled = false;
  uint64_t load_events = 0;
  uint64_t load_events_at_stop = 0;

  guint crash_source = 0;
  std::string crash_address;
  bool crash_interrupted_load = false;
  int crashes = 0;  // since the last page of the web committed

  std::string emitted_uri;  // the address the last notification told of
  void Emit() {
    emitted_uri = owner->LocationURL();
    owner->state_changed_.emit();
    owner->download_complete_.emit();
  }

  static void OnLoadingChanged(GObject*, GParamSpec*, gpointer data) {
    static_cast<State*>(data)->owner->state_changed_.emit();
  }

  std::string CurrentUri() const { return Str(webkit_web_view_get_uri(view)); }
  bool ShowsOwnPage() const {
    return own_active && (own_requested || CurrentUri() == own.content_uri);
  }

  void EndStopStall() {
    stop_stalled = false;
    if (stop_check) g_source_remove(stop_check);
    stop_check = 0;
  }

  static gboolean OnStopCheck(gpointer data) {
    auto* state = static_cast<State*>(data);
    if (!webkit_web_view_is_loading(state->view)) {
      state->stop_check = 0;
      return G_SOURCE_REMOVE;
    }
    if (state->load_events != state->load_events_at_stop) {
      // The engine moved on (a superseded load ended): stop what runs now.
      state->load_events_at_stop = state->load_events;
      webkit_web_view_stop_loading(state->view);
      return G_SOURCE_CONTINUE;
    }
    state->stop_check = 0;
    state->stop_stalled = true;
    state->name = Str(webkit_web_view_get_title(state->view));
    state->Emit();
    return G_SOURCE_REMOVE;
  }

  // The page the view shows: its history's current entry.
  std::string ShownUri() const {
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
    return item ? Str(webkit_back_forward_list_item_get_uri(item)) : std::string();
  }

  void BeginNavigation() {
    EndStopStall();
    ++nav;
    own_requested = false;
    failure.reset();
    if (crash_source) {
      g_source_remove(crash_source);
      crash_source = 0;
    }
  }

  void ShowOwnPage(ErrorPage page, std::string address, std::string content_uri,
                   std::string_view detail) {
    std::string html = ErrorPageHtml(page, address, detail);
    own = {page, std::move(content_uri), std::move(address)};
    own_active = true;
    own_requested = true;
    name = ErrorPageTitle(page);
    // The base lets the page's retry link reach file: addresses too.
    const char* base = own.content_uri == "about:blank" ? nullptr : own.content_uri.c_str();
    webkit_web_view_load_alternate_html(view, html.c_str(), own.content_uri.c_str(), base);
  }

  void StopTitleTimer() {
    if (title_timer) g_source_remove(title_timer);
    title_timer = 0;
  }

  void StartTitleRead() {
    StopTitleTimer();
    title_pending = true;
    title_awaits_notify = false;
    title_nav = nav;
    uint64_t seq = ++title_seq;
    webkit_web_view_evaluate_javascript(view, "document.title", -1, kTitleWorld, nullptr,
                                        cancellable, &State::OnTitleReply,
                                        new TitleRequest{weak_from_this(), seq});
    title_timer = g_timeout_add(kTitleReplyLimitMs, &State::OnTitleTimeout, this);
  }

  void FinishTitle(std::string title) {
    StopTitleTimer();
    title_pending = false;
    title_awaits_notify = false;
    ++title_seq;  // a reply still under way is now stale
    if (title_nav == nav) name = std::move(title);
    Emit();
  }

  static void OnTitleReply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<TitleRequest> request(static_cast<TitleRequest*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::optional<std::string> title;
    if (value && jsc_value_is_string(value)) {
      gchar* s = jsc_value_to_string(value);
      title = Str(s);
      g_free(s);
    }
    if (value) g_object_unref(value);
    if (error) g_error_free(error);

    std::shared_ptr<State> state = request->state.lock();
    if (!state || !state->title_pending || request->seq != state->title_seq) return;
    if (title) {
      state->FinishTitle(std::move(*title));
      return;
    }
    // The script could not run here: take the engine's title, or the first
    // one it reports soon.
    std::string engine_title = Str(webkit_web_view_get_title(state->view));
    if (!engine_title.empty()) {
      state->FinishTitle(std::move(engine_title));
      return;
    }
    state->StopTitleTimer();
    state->title_awaits_notify = true;
    state->title_timer = g_timeout_add(kTitleNotifyWaitMs, &State::OnTitleTimeout, state.get());
  }

  static gboolean OnTitleTimeout(gpointer data) {
    auto* state = static_cast<State*>(data);
    state->title_timer = 0;
    state->FinishTitle(Str(webkit_web_view_get_title(state->view)));
    return G_SOURCE_REMOVE;
  }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* state = static_cast<State*>(data);
    ++state->load_events;
    state->stop_stalled = false;
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        ++state->nav;
        state->attempt_is_own = state->own_requested;
        state->own_requested = false;
        state->failure.reset();
        break;
      case WEBKIT_LOAD_COMMITTED:
        if (!state->attempt_is_own) {
          state->own_active = false;
          state->crashes = 0;
        }
        break;
      case WEBKIT_LOAD_FINISHED:
        state->OnFinished();
        break;
      case WEBKIT_LOAD_REDIRECTED:
        break;
    }
  }

  void OnFinished() {
    // A newer load is already under way: this attempt ended, nothing to read.
    if (webkit_web_view_is_loading(view)) {
      Emit();
      return;
    }
    if (failure && !attempt_is_own) {
      Failure f = std::move(*failure);
      failure.reset();
      std::string content_uri = f.uri.empty() ? "about:blank" : f.uri;
      ShowOwnPage(f.page, f.uri, std::move(content_uri), f.message);
      Emit();
      return;
    }
    failure.reset();
    StartTitleRead();
  }

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                               gpointer data) {
    auto* state = static_cast<State*>(data);
    if (!IsQuietFailure(error))
      state->failure = Failure{PageForFailure(error, Str(uri)), Str(uri), Str(error->message)};
    // Never WebKit's own error page: ours follows in OnFinished().
    return TRUE;
  }

  static void OnTitleChanged(GObject*, GParamSpec*, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->title_pending) {
      if (state->title_awaits_notify)
        state->FinishTitle(Str(webkit_web_view_get_title(state->view)));
      return;
    }
    // During a load the title passes through ""; after a crash it is wiped.
    if (state->crash_source || webkit_web_view_is_loading(state->view)) return;
    std::string title = Str(webkit_web_view_get_title(state->view));
    if (title == state->name) return;
    state->name = std::move(title);
    state->Emit();
  }

  // The address can change with no load to tell of it: a cancelled load hands
  // the previous page's address back a moment after it ended, and pages move
  // within themselves (fragments, history.pushState).
  static void OnUriChanged(GObject*, GParamSpec*, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (state->crash_source || state->title_pending || state->stop_stalled ||
        webkit_web_view_is_loading(state->view) || state->ShowsOwnPage())
      return;
    if (state->CurrentUri() == state->emitted_uri) return;
    state->Emit();
  }

  // Pop-ups nobody clicked for are dropped.
  void OpenInPlace(WebKitNavigationAction* action) {
    if (!webkit_navigation_action_is_user_gesture(action)) return;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!MayOpenInPlace(Str(webkit_uri_request_get_uri(request)), CurrentUri())) return;
    BeginNavigation();
    webkit_web_view_load_request(view, request);
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webkit_policy_decision_ignore(decision);
      state->OpenInPlace(action);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // The engine would refuse a page it cannot show; the user gets the file.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
          !webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // Windows that script opens without asking for the policy first.
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    static_cast<State*>(data)->OpenInPlace(action);
    return nullptr;
  }

  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                     gpointer data) {
    auto* state = static_cast<State*>(data);
    // The address still reads right in here; it is wiped right after.
    std::string address = state->owner->LocationURL();
    bool interrupted = webkit_web_view_is_loading(view) || state->title_pending;
    state->BeginNavigation();
    state->StopTitleTimer();
    state->title_pending = false;
    state->title_awaits_notify = false;
    ++state->title_seq;
    state->name = ErrorPageTitle(ErrorPage::kCrashed);
    if (++state->crashes > kMaxCrashPages) {
      if (interrupted) state->Emit();
      return;
    }
    state->crash_address = std::move(address);
    state->crash_interrupted_load = interrupted;
    state->crash_source = g_idle_add(&State::OnShowCrashPage, state);
  }

  static gboolean OnShowCrashPage(gpointer data) {
    auto* state = static_cast<State*>(data);
    state->crash_source = 0;
    std::string address = std::move(state->crash_address);
    std::string content_uri =
        HasScheme(address, {"http", "https", "file", "vellor"}) ? address : "about:blank";
    state->ShowOwnPage(ErrorPage::kCrashed, std::move(address), std::move(content_uri), "");
    if (state->crash_interrupted_load) state->Emit();
    return G_SOURCE_REMOVE;
  }
};

WebKitView::WebKitView(Downloads& downloads) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.owner = this;
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(),
                                        nullptr));
  g_object_ref_sink(s.view);
  WebKitSettings* settings = webkit_web_view_get_settings(s.view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  if (SoftwareGlOnly())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(&State::OnLoadChanged), &s);
  g_signal_connect(s.view, "load-failed", G_CALLBACK(&State::OnLoadFailed), &s);
  g_signal_connect(s.view, "notify::title", G_CALLBACK(&State::OnTitleChanged), &s);
  g_signal_connect(s.view, "notify::uri", G_CALLBACK(&State::OnUriChanged), &s);
  g_signal_connect(s.view, "notify::is-loading", G_CALLBACK(&State::OnLoadingChanged), &s);
  g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(&State::OnWebProcessTerminated),
                   &s);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(&State::OnDecidePolicy), &s);
  g_signal_connect(s.view, "create", G_CALLBACK(&State::OnCreate), &s);
  downloads.Watch(webkit_web_view_get_context(s.view));
  gtk_widget_show(GTK_WIDGET(s.view));
  s.widget = Glib::wrap(GTK_WIDGET(s.view));
}

WebKitView::~WebKitView() {
  State& s = *state_;
  g_signal_handlers_disconnect_by_data(s.view, &s);
  g_cancellable_cancel(s.cancellable);
  s.StopTitleTimer();
  s.EndStopStall();
  if (s.crash_source) g_source_remove(s.crash_source);
  gtk_widget_destroy(GTK_WIDGET(s.view));
  g_object_unref(s.view);
  g_object_unref(s.cancellable);
}

void WebKitView::Navigate(const std::string& address) {
  State& s = *state_;
  AddressDecision decision = DecideAddress(address);
  s.BeginNavigation();
  switch (decision.action) {
    case AddressAction::kLoad:
      if (UsesBlockedPort(decision.uri)) {
        s.ShowOwnPage(ErrorPage::kNetworkError, decision.uri, "about:blank",
                      "このポート番号への接続は、安全のためブラウザーが禁止しています。");
        break;
      }
      webkit_web_view_load_uri(s.view, decision.uri.c_str());
      break;
    case AddressAction::kSearch:
      webkit_web_view_load_uri(s.view, SearchUri(decision.words, s.search_site).c_str());
      break;
    case AddressAction::kRefuseJavascript:
      // load_uri() would run it in the current page and stay "loading" for good.
      s.ShowOwnPage(ErrorPage::kJavascriptRefused, decision.shown, "about:blank", "");
      break;
    case AddressAction::kInvalid:  // megabytes of text
      s.ShowOwnPage(ErrorPage::kInvalidAddress, decision.shown, "about:blank", "");
      break;
  }
}

void WebKitView::GoBack() {
  if (!webkit_web_view_can_go_back(state_->view)) return;
  state_->BeginNavigation();
  webkit_web_view_go_back(state_->view);
}

void WebKitView::GoForward() {
  if (!webkit_web_view_can_go_forward(state_->view)) return;
  state_->BeginNavigation();
  webkit_web_view_go_forward(state_->view);
}

void WebKitView::GoHome() {
  state_->BeginNavigation();
  webkit_web_view_load_uri(state_->view, kHomePageUri);
}

void WebKitView::GoSearch() {
  state_->BeginNavigation();
  webkit_web_view_load_uri(state_->view, state_->search_site.c_str());
}

void WebKitView::Refresh() {
  State& s = *state_;
  if (s.crash_source) return;  // the crash page is on its way
  if (s.ShowsOwnPage() && !webkit_web_view_is_loading(s.view)) {
    State::OwnPage own = s.own;
    s.BeginNavigation();
    if (own.content_uri != "about:blank")
      webkit_web_view_load_uri(s.view, own.content_uri.c_str());  // try the address again
    else
      s.ShowOwnPage(own.page, own.address, own.content_uri, "");
    return;
  }
  s.BeginNavigation();
  webkit_web_view_reload(s.view);
}

void WebKitView::Stop() {
  State& s = *state_;
  // A page of ours that was asked for still shows: Stop does not catch it.
  bool own_loading = s.own_requested || (s.attempt_is_own && webkit_web_view_is_loading(s.view));
  webkit_web_view_stop_loading(s.view);
  if (s.crash_source) return;
  if (webkit_web_view_is_loading(s.view) && !s.stop_check) {
    s.load_events_at_stop = s.load_events;
    s.stop_check = g_timeout_add(100, &State::OnStopCheck, &s);
  }
  // The window writes the title right after Stop: give it the page that stays.
  s.name = own_loading ? ErrorPageTitle(s.own.page) : Str(webkit_web_view_get_title(s.view));
}

std::string WebKitView::LocationName() { return state_->name; }

std::string WebKitView::LocationURL() {
  State& s = *state_;
  if (s.crash_source) return s.crash_address;
  if (s.stop_stalled) return s.ShownUri();
  if (s.ShowsOwnPage()) return s.own.address;
  return s.CurrentUri();
}

bool WebKitView::Busy() {
  State& s = *state_;
  return (webkit_web_view_is_loading(s.view) && !s.stop_stalled) || s.title_pending ||
         s.crash_source != 0;
}

Gtk::Widget& WebKitView::Widget() { return *state_->widget; }

void WebKitView::SetSearchSite(std::string site) { state_->search_site = std::move(site); }

std::unique_ptr<WebView> CreateWebKitView(Downloads& downloads) {
  return std::make_unique<WebKitView>(downloads);
}

}  // namespace vellor
