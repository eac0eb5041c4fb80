/*
 * Remembers on the watched entry itself whether its preedit text is non-empty, so that a window's
 * key handler can offer a key to the composing entry before acting on it.
 */
#include "ui/Composition.h"

#include <gtkmm/entry.h>
#include <gtkmm/window.h>

namespace vellor {
namespace {

constexpr char kComposingKey[] = "vellor-composing";

void OnPreeditChanged(GtkEntry* entry, gchar* preedit, gpointer) {
  const bool composing = preedit && *preedit;
  // Storing 0 stores a null pointer, which removes the mark; IsComposing therefore only tests for
  // null.
  g_object_set_data(G_OBJECT(entry), kComposingKey, GINT_TO_POINTER(composing ? 1 : 0));
}

}  // namespace

void WatchComposition(Gtk::Entry& entry) {
  g_signal_connect(entry.gobj(), "preedit-changed", G_CALLBACK(OnPreeditChanged), nullptr);
}

bool IsComposing(const Gtk::Widget* widget) {
  return widget && GTK_IS_ENTRY(widget->gobj()) &&
         g_object_get_data(G_OBJECT(widget->gobj()), kComposingKey) != nullptr;
}

bool KeyForInputMethod(Gtk::Window& window, GdkEventKey* event) {
  return IsComposing(window.get_focus()) &&
         gtk_window_propagate_key_event(window.gobj(), event);
}

}  // namespace vellor
