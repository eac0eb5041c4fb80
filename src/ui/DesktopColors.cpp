/*
 * Carries the portal's light or dark preference into GTK's prefer-dark setting. Following
 * subscribes to changes and then asks for the current value without blocking; the answer and later
 * signals both go through SchemeOf to Apply. One static Follower holds the connection, the
 * subscription, the cancellable and GTK's own value, and stopping releases them and puts that
 * value back. The Follower has no lock.
 */
#include "ui/DesktopColors.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>

namespace vellor {
namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";
// Long enough for a portal that is starting, short enough that a hung one is
// given up while nobody waits for it anyway.
constexpr int kAnswerTimeoutMs = 3000;

struct Follower {
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  GCancellable* cancellable = nullptr;
  // GTK's own preference, before the portal's replaced it.
  std::optional<gboolean> own;
};

Follower& TheFollower() {
  static Follower follower;
  return follower;
}

// GTK's value is saved before the first write, and later calls start from the saved one:
// kNoPreference after kDark brings back the original instead of staying dark.
void Apply(DesktopColorScheme scheme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  Follower& f = TheFollower();
  if (!f.own) {
    gboolean own = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &own, nullptr);
    f.own = own;
  }
  gboolean dark = *f.own;
  if (scheme == DesktopColorScheme::kDark) dark = TRUE;
  if (scheme == DesktopColorScheme::kLight) dark = FALSE;
  gboolean now = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
  // Setting a property notifies its listeners even when the value is the same, so an equal one is
  // not written.
  if (now != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

// The portal's value, however deep in variants it comes: ReadOne gives
// <u>, the older Read <<u>>.
std::optional<DesktopColorScheme> SchemeOf(GVariant* value) {
  // The extra reference lets the loop release v at each level while the caller keeps its own. A
  // <<u>> takes two turns.
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<DesktopColorScheme> scheme;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    guint32 u = g_variant_get_uint32(v);
    // Numbers 0 to 2 match the enum, and an unknown one such as 3 counts as no preference. A value
    // of another type gives nullopt, which leaves the colours as they are.
    scheme = u <= 2 ? DesktopColorScheme(u) : DesktopColorScheme::kNoPreference;
  }
  g_variant_unref(v);
  return scheme;
}

void OnChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The & borrows both strings from parameters, while the v comes with a reference that is
  // released below.
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) {
    if (auto scheme = SchemeOf(value)) Apply(*scheme);
  }
  g_variant_unref(value);
}

void Ask(const char* method);

void OnAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  const bool read_one = GPOINTER_TO_INT(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // Portals before version 2 have only Read.
    const bool no_read_one = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    // Only a failed ReadOne leads to a second call, so a portal that knows neither method is not
    // asked forever.
    if (!cancelled && read_one && no_read_one) Ask("Read");
    return;
  }
  GVariant* value = g_variant_get_child_value(reply, 0);
  if (auto scheme = SchemeOf(value)) Apply(*scheme);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void Ask(const char* method) {
  Follower& f = TheFollower();
  if (!f.bus) return;
  // The last argument tells OnAnswer whether Read is still left to try.
  g_dbus_connection_call(f.bus, kPortal, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, f.cancellable, OnAnswer,
                         GINT_TO_POINTER(g_str_equal(method, "ReadOne")));
}

}  // namespace

void StopFollowingDesktopColorScheme() {
  Follower& f = TheFollower();
  if (f.cancellable) {
    // A cancelled call finishes with G_IO_ERROR_CANCELLED, so a late answer from the old bus
    // cannot reach Apply.
    g_cancellable_cancel(f.cancellable);
    g_clear_object(&f.cancellable);
  }
  if (f.bus) {
    if (f.subscription) g_dbus_connection_signal_unsubscribe(f.bus, f.subscription);
    f.subscription = 0;
    g_clear_object(&f.bus);
  }
  if (f.own) {
    // No preference writes the saved value back, so this must come before own is cleared. An empty
    // own means Apply has changed nothing.
    Apply(DesktopColorScheme::kNoPreference);
    f.own.reset();  // read afresh when next followed
  }
}

void FollowDesktopColorScheme(GDBusConnection* session) {
  // Dropping the former bus first leaves one subscription after repeated calls.
  StopFollowingDesktopColorScheme();
  if (!session) return;
  Follower& f = TheFollower();
  f.bus = G_DBUS_CONNECTION(g_object_ref(session));
  f.cancellable = g_cancellable_new();
  // Listening first: a change between the answer and the subscription would be lost.
  f.subscription = g_dbus_connection_signal_subscribe(
      f.bus, kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, OnChanged, nullptr, nullptr);
  Ask("ReadOne");
}

}  // namespace vellor
