#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace vellor {

// Makes `data_folder`/spelling one of the system data folders, where the
// engine's checker (enchant) looks for hunspell word lists: EnableSpellChecking
// keeps one there that spares the writing systems no dictionary checks. Must
// run before anything asks GLib for the data folders (it keeps its first
// answer); without it every word in such a system is marked.
void OfferSpellingFolder(const std::string& data_folder);

// Turns the engine's spell checker on for the text fields of `context`'s
// pages, in the language of the user's locale (LC_ALL, LC_MESSAGES, LANG)
// and English, as far as there are dictionaries for them. Words in a writing
// system none of those dictionaries is for (Japanese, with only an English
// one) are never marked.
void EnableSpellChecking(WebKitWebContext* context);

}  // namespace vellor
