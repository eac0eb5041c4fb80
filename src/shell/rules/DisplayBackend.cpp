/*
 * Chooses X11 only when GDK_BACKEND is unset and the session names both a Wayland and an X11
 * display; otherwise GTK decides.
 */
#include "shell/rules/DisplayBackend.h"

namespace vellor {
namespace {
// An empty variable counts as unset, so an empty GDK_BACKEND does not block the X11 choice.
bool Set(const char* value) { return value != nullptr && *value != '\0'; }
}  // namespace

const char kNoPositionOnWayland[] =
    "Vellor+: Wayland ではウィンドウの位置を復元できません（XWayland がありません）。"
    "大きさだけを復元します。 / The window's position cannot be restored on Wayland "
    "without XWayland; only its size is restored.";

DisplayBackend ChooseDisplayBackend(const char* gdk_backend, const char* wayland_display,
                                    const char* display) {
  // A backend the user named is theirs to choose.
  if (Set(gdk_backend)) return DisplayBackend::kGtkDefault;
  if (Set(wayland_display) && Set(display)) return DisplayBackend::kX11;
  return DisplayBackend::kGtkDefault;
}

}  // namespace vellor
