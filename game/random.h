#pragma once

#include <functional>

// Every random draw of the game comes through here, so a test can script the sequence and check the
// order and number of draws. In the program it is the C library's rand(), seeded once at start-up.
namespace korvane {

int drawRandom();

// Replaces rand() with `source` until it is reset with an empty function.
void setRandomSource(std::function<int()> source);

} // namespace korvane
