#pragma once

#include "settings/SettingsStore.h"
#include <vector>

#include "shell/rules/Geometry.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// The geometry rules (shell/rules/Geometry.h) applied to a window on the display.

// Writes the window's Top, Left, Width and Height, in that order, as one
// change of the store.
void SaveWindowGeometry(SettingsStore& store, const FormWindow& window);

// The same change, made by the program's background saves
// (BackgroundSaves): the main loop does not wait for the store's lock. A
// failure is said on stderr.
void SaveWindowGeometryLater(SettingsStore& store, const FormWindow& window);

// The work areas (the screen less panels and docks) of the display's monitors.
std::vector<PixelRect> MonitorWorkAreas();

// Applies PlaceOnScreen to the window with the display's monitors.
void BringOntoScreen(FormWindow& window);

}  // namespace vellor
