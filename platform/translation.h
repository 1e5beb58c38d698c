#pragma once

#include <string>

// Looks texts up in the gettext catalogues of the text domain "korvane", the context as msgctxt.
namespace translation {

// The translation of `text` under `context` in Latin-1, or `text` itself when there is none.
std::string lookup(const char* context, const char* text);

} // namespace translation
