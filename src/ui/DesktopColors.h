#pragma once

typedef struct _GDBusConnection GDBusConnection;

namespace vellor {

// The desktop's light or dark preference as the settings portal gives it
// (org.freedesktop.appearance color-scheme).
enum class DesktopColorScheme { kNoPreference = 0, kDark = 1, kLight = 2 };

// Makes the program's windows and pages follow the desktop's light or dark
// colours: asks the settings portal on `session` (without waiting: start-up
// goes on, and a portal that does not answer soon is given up) and follows
// its changes from then on. Where no portal answers, or it has no
// preference, GTK's own settings stand (gtk-application-prefer-dark-theme, a
// theme whose name ends in "-dark"). The engine takes its pages'
// prefers-color-scheme from those same GTK settings. A null `session`
// leaves GTK's settings alone. Call it once GTK is up; a later call follows
// the new bus instead.
void FollowDesktopColorScheme(GDBusConnection* session);

// Stops following the portal, and GTK's own settings stand again.
void StopFollowingDesktopColorScheme();

}  // namespace vellor
