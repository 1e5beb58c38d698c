#pragma once

// What the program running on this platform is called, learned from how it was started, so that
// the platform's messages name it without knowing which program it serves.

#include <string>

namespace program {

// The last part of argv[0].
void setName(const char* argv0);
const std::string& name();
// What a message on standard error begins with: the name and a colon, or nothing before it is known.
std::string prefix();

} // namespace program
