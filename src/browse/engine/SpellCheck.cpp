#include "browse/engine/SpellCheck.h"

#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <string>
#include <vector>

#include "browse/rules/PageTools.h"

namespace vellor {
namespace {

std::string& OfferedFolder() {
  static std::string folder;
  return folder;
}

// Writes the file only when it says something else: most starts find it as
// the last one left it.
bool WriteIfChanged(const std::string& path, const std::string& contents) {
  gchar* old = nullptr;
  gsize length = 0;
  if (g_file_get_contents(path.c_str(), &old, &length, nullptr)) {
    const bool same = std::string(old, length) == contents;
    g_free(old);
    if (same) return true;
  }
  GError* error = nullptr;
  if (g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                          &error))
    return true;
  std::cerr << "Vellor+: スペルチェックの設定を書き込めませんでした: " << error->message << "\n";
  g_error_free(error);
  return false;
}

// The word list for kUncheckedLanguage, where enchant's hunspell looks for
// it; false when it cannot be written.
bool WriteUncheckedWordList(const std::string& folder, const std::vector<CharacterRange>& letters) {
  const std::string lists = folder + "/hunspell";
  if (g_mkdir_with_parents(lists.c_str(), 0700) != 0) return false;
  const std::string base = lists + "/" + kUncheckedLanguage;
  // hunspell reads the word count first; there are no words.
  return WriteIfChanged(base + ".dic", "0\n") &&
         WriteIfChanged(base + ".aff", AffixFileIgnoring(letters));
}

}  // namespace

void OfferSpellingFolder(const std::string& data_folder) {
  const std::string folder = data_folder + "/spelling";
  // The list has no way to hold a folder whose path has its separator.
  if (folder.find(':') != std::string::npos) return;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return;
  // Last, so that it shadows nothing of the desktop's; unset means the
  // default list, which must stay.
  const char* set = g_getenv("XDG_DATA_DIRS");
  const std::string dirs = set && *set ? set : "/usr/local/share/:/usr/share/";
  g_setenv("XDG_DATA_DIRS", (dirs + ":" + folder).c_str(), TRUE);
  OfferedFolder() = folder;
}

void EnableSpellChecking(WebKitWebContext* context) {
  // The environment says what the user's locale is; the program's own
  // messages are set to Japanese whatever it says.
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = g_getenv(name);
    if (locale && *locale) break;
  }
  std::vector<std::string> languages = SpellCheckLanguages(locale ? locale : "");
  std::vector<const gchar*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  // Languages without a dictionary on this system are left out by the engine.
  webkit_web_context_set_spell_checking_languages(context, list.data());

  // The engine calls a word right when one dictionary knows it, and an
  // English one knows no Japanese: a word list that takes every word of the
  // writing systems no loaded dictionary is for goes beside them.
  if (OfferedFolder().empty()) return;
  std::vector<std::string> loaded;
  if (const gchar* const* names = webkit_web_context_get_spell_checking_languages(context))
    for (; *names; ++names) loaded.emplace_back(*names);
  const std::vector<CharacterRange> letters = UncheckedLetters(loaded);
  if (letters.empty() || !WriteUncheckedWordList(OfferedFolder(), letters)) return;
  list.clear();
  for (const std::string& language : loaded) list.push_back(language.c_str());
  list.push_back(kUncheckedLanguage);
  list.push_back(nullptr);
  // The dictionaries already loaded are kept, not read again.
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

}  // namespace vellor
