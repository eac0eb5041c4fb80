#include "browse/engine/PrintSetup.h"

#include <gtk/gtk.h>

#include "browse/engine/GStrings.h"
#include "browse/rules/DownloadNames.h"

namespace vellor {
namespace {

std::string FolderUri(const char* path) {
  return Take(g_filename_to_uri(path, nullptr, nullptr));
}

// Where printing to a file goes unless the user chose a folder before.
std::string DefaultFolderUri() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents && g_file_test(documents, G_FILE_TEST_IS_DIR)) return FolderUri(documents);
  return FolderUri(g_get_home_dir());
}

}  // namespace

GtkPrintSettings* PrintSettingsFor(const std::string& title, GtkPrintSettings* last) {
  GtkPrintSettings* settings = last ? gtk_print_settings_copy(last) : gtk_print_settings_new();
  std::string folder;
  // The folder of the file the user printed to last.
  if (const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI)) {
    GFile* file = g_file_new_for_uri(uri);
    if (GFile* parent = g_file_get_parent(file)) {
      folder = Take(g_file_get_uri(parent));
      g_object_unref(parent);
    }
    g_object_unref(file);
  }
  if (folder.empty())
    if (const char* dir = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR))
      folder = dir;
  if (folder.empty()) folder = DefaultFolderUri();
  // Without a full address the dialog offers the name in the folder, with
  // the extension of the format chosen.
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, folder.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME,
                         PrintFileBaseName(title).c_str());
  return settings;
}

}  // namespace vellor
