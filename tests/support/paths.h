#pragma once

#include <string>
#include <vector>

// Where the tests find the program and the project's files, and how they start a built program.
namespace testpaths {

const char* binary();
const char* sourceDir();
const char* buildDir();

// The words that start a program of this build: the emulator first in a cross build, as the
// machine may not run the target's programs by itself.
std::vector<std::string> command(const std::string& program);
// The same as the start of a shell command line, each word quoted.
std::string shellCommand(const std::string& program);
// Whether the tests run under an emulator.
bool emulated();

} // namespace testpaths
