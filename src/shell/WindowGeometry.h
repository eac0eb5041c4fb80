#pragma once

#include "settings/SettingsStore.h"
#include "shell/TwipsLayout.h"

namespace vellor {

// The geometry rules (shell/Geometry.h) applied to a window on the display.

// Writes the window's Top, Left, Width and Height, in that order, as one
// change of the store.
void SaveWindowGeometry(SettingsStore& store, const FormWindow& window);

// Applies PlaceOnScreen to the window with the display's monitors.
void BringOntoScreen(FormWindow& window);

}  // namespace vellor
