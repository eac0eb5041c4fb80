// The floor: the least a browser on WebKitGTK does. One window, one web view,
// the page title as the window title.
//
//   vellor_bench_floor [--sandbox] [--no-gl-compositing] URI
//
// Without options the view has the engine's default settings (the stock
// floor). --sandbox and --no-gl-compositing give it what Vellor+ asks of the
// engine (the true floor): the web process in its sandbox, and drawing without
// GL compositing (Vellor+ does so where the only GL is software).
//
// Another address is loaded whenever the window's _VELLOR_GO property is set
// to it, so the benchmark starts navigations with an X event, as surf's
// _SURF_GO and a key press in Vellor+'s address box do.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

// Tells the benchmark when a load has finished, as a window property, for a
// comparison with browsers that show the title only then.
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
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
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
  }
  g_free(data);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  bool sandbox = false, compositing = true;
  const char* uri = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sandbox") == 0)
      sandbox = true;
    else if (std::strcmp(argv[i], "--no-gl-compositing") == 0)
      compositing = false;
    else if (!uri && argv[i][0] != '-')
      uri = argv[i];
    else
      uri = nullptr, i = argc;
  }
  if (!uri) {
    std::fprintf(stderr, "usage: %s [--sandbox] [--no-gl-compositing] URI\n", argv[0]);
    return 2;
  }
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
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(OnTitle), window);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_add_events(window, GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect(window, "property-notify-event", G_CALLBACK(OnProperty), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
