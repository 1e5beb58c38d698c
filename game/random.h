#pragma once

#include <functional>

// Every random draw of the game comes through here, so a test can script the sequence and check the
// order and number of draws. In the program it is the C library's rand(), seeded once at start-up.
namespace korvane {

int drawRandom();

// Replaces rand() with `source` until it is reset with an empty function. Like rand(), a source must
// give values from 0 to RAND_MAX: the game takes remainders of them as beam and kind indexes.
void setRandomSource(std::function<int()> source);

} // namespace korvane
