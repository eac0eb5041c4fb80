#include "browse/engine/OpenFile.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtkmm/window.h>
#include <unistd.h>

// gtkmm before Xlib: Xlib's macros break its headers.
#include <gdk/gdkx.h>

#include <memory>

#include "browse/engine/GStrings.h"

namespace vellor {
namespace {

// Long enough for a portal to ask the user which program; a hung one is
// then given up for GIO's own way.
constexpr int kPortalTimeoutMs = 25000;

struct Request {
  std::string path;
  std::function<void(const std::string&)> failed;
};

void LaunchDirectly(std::unique_ptr<Request> request) {
  const std::string uri = Take(g_filename_to_uri(request->path.c_str(), nullptr, nullptr));
  auto* held = request.release();
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          if (request->failed) request->failed(error->message);
          g_error_free(error);
        }
      },
      held);
}

// The portal's name for the window it should put its questions over.
std::string ParentHandle(Gtk::Window& parent) {
  auto gdk = parent.get_window();
  if (gdk && GDK_IS_X11_WINDOW(gdk->gobj())) {
    gchar* handle = g_strdup_printf("x11:%lx", gdk_x11_window_get_xid(gdk->gobj()));
    return Take(handle);
  }
  return "";
}

}  // namespace

void OpenWithDefaultProgram(Gtk::Window& parent, const std::string& path,
                            std::function<void(const std::string& message)> failed,
                            GDBusConnection* bus) {
  auto request = std::make_unique<Request>(Request{path, std::move(failed)});
  if (!bus) {
    GApplication* app = g_application_get_default();
    bus = app ? g_application_get_dbus_connection(app) : nullptr;
  }
  const int fd = bus ? open(path.c_str(), O_PATH | O_CLOEXEC) : -1;
  if (fd < 0) {
    LaunchDirectly(std::move(request));
    return;
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_dbus_connection_call_with_unix_fd_list(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.OpenURI", "OpenFile",
      g_variant_new("(sha{sv})", ParentHandle(parent).c_str(), 0, &options),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, fds, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(
            G_DBUS_CONNECTION(source), nullptr, result, &error);
        if (reply) {
          g_variant_unref(reply);  // the portal has it now
          return;
        }
        g_error_free(error);
        // No portal on this desktop, or it could not: GIO's own way.
        LaunchDirectly(std::move(request));
      },
      request.release());
  g_object_unref(fds);
}

}  // namespace vellor
