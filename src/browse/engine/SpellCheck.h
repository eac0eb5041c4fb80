#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace vellor {

// Turns the engine's spell checker on for the text fields of `context`'s
// pages, in the language of the user's locale (LC_ALL, LC_MESSAGES, LANG)
// and English.
void EnableSpellChecking(WebKitWebContext* context);

}  // namespace vellor
