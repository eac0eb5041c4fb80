// The floor: the least a browser on WebKitGTK does. One window, one web view,
// the page title as the window title.
//
//   vellor_bench_floor [--sandbox] [--no-gl-compositing] [--show-first] [--entry] URI
//
// Without options the view has the engine's default settings (the stock
// floor). --sandbox and --no-gl-compositing give it what Vellor+ asks of the
// engine (the true floor): the web process in its sandbox, and drawing without
// GL compositing (Vellor+ does so where the only GL is software).
//
// The first load starts before the window shows, the quickest order; with
// --show-first the window shows first and the load follows, the order of a
// browser that builds its window before it loads anything.
//
// --entry puts an address entry above the view, as a browser has: Ctrl+L
// focuses it, Return loads what it holds and hands the keys to the page. The
// benchmark then types the address and presses Return, as it does for
// Vellor+, so both get the same input. Without it, another address is loaded
// whenever the window's _VELLOR_GO property is set to it (as surf's _SURF_GO).
//
// With VELLOR_TRACE set to a file name, the steps of each navigation are
// appended to it with their CLOCK_MONOTONIC time, as Vellor+ writes them.

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

FILE* trace = nullptr;

void Mark(const char* what) {
  if (!trace) return;
  std::fprintf(trace, "%.6f %s\n", double(g_get_monotonic_time()) * 1e-6, what);
  std::fflush(trace);
}

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer window) {
  Mark("engine title");
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
  Mark("title written");
}

// Tells the benchmark when a load has finished, as a window property, for a
// comparison with browsers that show the title only then.
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  static const char* const names[] = {"engine started", "engine redirected", "engine committed",
                                      "engine finished"};
  if (event <= WEBKIT_LOAD_FINISHED) Mark(names[event]);
  if (event != WEBKIT_LOAD_FINISHED) return;
  static guint32 count = 0;
  ++count;
  gdk_property_change(gtk_widget_get_window(GTK_WIDGET(window)),
                      gdk_atom_intern_static_string("_VELLOR_LOADED"),
                      gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(&count), 1);
}

gboolean OnProperty(GtkWidget* window, GdkEventProperty* event, gpointer view) {
  if (event->state != GDK_PROPERTY_NEW_VALUE ||
      event->atom != gdk_atom_intern_static_string("_VELLOR_GO"))
    return FALSE;
  GdkAtom type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (gdk_property_get(gtk_widget_get_window(window), event->atom,
                       gdk_atom_intern_static_string("UTF8_STRING"), 0, 4096, FALSE, &type,
                       &format, &length, &data) &&
      data && length > 0) {
    gchar* uri = g_strndup(reinterpret_cast<const gchar*>(data), gsize(length));
    Mark("go");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    Mark("go done");
    g_free(uri);
  }
  g_free(data);
  return TRUE;
}

void OnActivate(GtkEntry* entry, gpointer view) {
  Mark("go");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), gtk_entry_get_text(entry));
  // The keys go to the page, and no cursor blinks in the entry meanwhile.
  gtk_widget_grab_focus(GTK_WIDGET(view));
  Mark("go done");
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer entry) {
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_l || event->keyval == GDK_KEY_L)) {
    gtk_widget_grab_focus(GTK_WIDGET(entry));  // selects what it holds
    return TRUE;
  }
  return FALSE;
}

// The frame clock's phases, to tell the toolkit's layout and painting apart.
void TracePhase(GdkFrameClock*, gpointer what) { Mark(static_cast<const char*>(what)); }

void TraceFrames(GtkWidget* window, gpointer) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (!clock) return;
  for (const char* phase : {"before-paint", "layout", "paint", "after-paint"})
    g_signal_connect(clock, phase, G_CALLBACK(TracePhase), g_strconcat("frame ", phase, nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  bool sandbox = false, compositing = true, show_first = false, with_entry = false;
  const char* uri = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sandbox") == 0)
      sandbox = true;
    else if (std::strcmp(argv[i], "--no-gl-compositing") == 0)
      compositing = false;
    else if (std::strcmp(argv[i], "--show-first") == 0)
      show_first = true;
    else if (std::strcmp(argv[i], "--entry") == 0)
      with_entry = true;
    else if (!uri && argv[i][0] != '-')
      uri = argv[i];
    else
      uri = nullptr, i = argc;
  }
  if (!uri) {
    std::fprintf(stderr,
                 "usage: %s [--sandbox] [--no-gl-compositing] [--show-first] [--entry] URI\n",
                 argv[0]);
    return 2;
  }
  if (const char* path = g_getenv("VELLOR_TRACE"); path && *path) trace = std::fopen(path, "a");
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Vellor+'s window at its first start, so both draw the same area.
  gtk_window_set_default_size(GTK_WINDOW(window), 333, 333);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (sandbox) {
    context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  if (!compositing)
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (with_entry) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), uri);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(entry, "activate", G_CALLBACK(OnActivate), view);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), entry);
    gtk_window_set_focus(GTK_WINDOW(window), view);
    if (trace) {
      // Which parts of the window each frame draws.
      for (auto [widget, what] : {std::pair<GtkWidget*, const char*>{entry, "draw address entry"},
                                  {view, "draw page area"}})
        g_signal_connect(widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer what) {
                           Mark(static_cast<const char*>(what));
                           return FALSE;
                         }),
                         const_cast<char*>(what));
      g_signal_connect_after(entry, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) {
                               Mark("draw address entry done");
                               return FALSE;
                             }),
                             nullptr);
    }
  } else {
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_add_events(window, GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect(window, "property-notify-event", G_CALLBACK(OnProperty), view);
  }
  g_signal_connect(view, "notify::title", G_CALLBACK(OnTitle), window);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (trace) g_signal_connect(window, "realize", G_CALLBACK(TraceFrames), nullptr);
  if (show_first) gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  if (!show_first) gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
