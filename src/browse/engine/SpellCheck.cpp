#include "browse/engine/SpellCheck.h"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "browse/rules/PageTools.h"

namespace vellor {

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
}

}  // namespace vellor
