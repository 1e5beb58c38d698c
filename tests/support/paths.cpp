/*
 * Turns paths and an emulator command fixed at compile time into the words, or the shell text,
 * that start a program.
 */
#include "paths.h"

#include <sstream>

namespace testpaths {

const char* binary()
{
    return KORVANE_BINARY;
}
const char* sourceDir()
{
    return KORVANE_SOURCE_DIR;
}
const char* buildDir()
{
    return KORVANE_BUILD_DIR;
}

bool emulated()
{
    return KORVANE_EMULATOR[0] != '\0';
}

std::vector<std::string> command(const std::string& program)
{
    std::vector<std::string> words;
    std::istringstream emulator(KORVANE_EMULATOR);
    // Splits at white space, so an empty emulator adds no word and the program comes first.
    for (std::string word; emulator >> word;)
        words.push_back(word);
    words.push_back(program);
    return words;
}

std::string shellCommand(const std::string& program)
{
    std::string line;
    for (const std::string& word : command(program))
        line += (line.empty() ? "'" : " '") + word + "'";
    return line;
}

} // namespace testpaths
