// The floor: the least a browser on WebKitGTK does. One window, one web view
// with the engine's default settings, the page title as the window title.
//
//   vellor_bench_floor URI [NEXT-URI]
//
// NEXT-URI, if given, is loaded on SIGUSR1, so the benchmark can start a
// navigation the way a user's typing starts one in a real browser.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>

namespace {

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

const char* next_uri = nullptr;

gboolean OnUsr1(gpointer view) {
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), next_uri);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s URI [NEXT-URI]\n", argv[0]);
    return 2;
  }
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Vellor+'s window at its first start, so both draw the same area.
  gtk_window_set_default_size(GTK_WINDOW(window), 333, 333);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(OnTitle), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (argc == 3) {
    next_uri = argv[2];
    g_unix_signal_add(SIGUSR1, OnUsr1, view);
  }
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
