#pragma once

#include <string>

typedef struct _GtkPrintSettings GtkPrintSettings;

namespace vellor {

// The print settings the print dialog opens with for a page titled `title`:
// the user's last choices (`last`, may be null) with, for printing to a file,
// the page's title as the name (made safe) in the folder the user printed
// to last, else the documents folder, else the home folder. A new object.
GtkPrintSettings* PrintSettingsFor(const std::string& title, GtkPrintSettings* last);

}  // namespace vellor
