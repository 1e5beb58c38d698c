#pragma once

#include <string>

// Looks texts up in the gettext catalogues of the text domain "korvane", the context as msgctxt.
//
// The catalogue is read directly (not through the C library's gettext, which ignores LANGUAGE
// while the locale is "C"): the language comes from LANGUAGE (a colon list), else LC_ALL,
// LC_MESSAGES or LANG, each tried as "de_DE" and then "de", read at the first lookup and again
// only after reset() or setLocaleDir(). Catalogues are looked for in the build tree first, then
// where the program is installed; each is loaded once per process.
namespace translation {

// The translation of `text` under `context` in Latin-1, or `text` itself when there is none;
// "" for a null text. A null or empty context looks the text up without one.
std::string lookup(const char* context, const char* text);

// Looks for catalogues only in `dir` (laid out as <dir>/<lang>/LC_MESSAGES/korvane.mo); for tests.
// The next lookup chooses the language anew.
void setLocaleDir(const std::string& dir);
// Forgets the loaded catalogues, the language chosen and any folder set above.
void reset();

} // namespace translation
