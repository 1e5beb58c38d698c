#pragma once

#include <cstdint>
#include <functional>

// Every random draw of the game comes through here, so a test can script the sequence and check the
// order and number of draws. In the program it is glibc's generator, seeded once at start-up: the C
// library's rand() where that is glibc's, else our own copy of it, so one seed plays the same game in
// every build.
namespace korvane {

int drawRandom();
// Seeds the generator that drawRandom() draws from, as srand() does.
void seedRandom(unsigned seed);

// Replaces rand() with `source` on this thread until it is reset with an empty function; returns the
// source it replaces. Like rand(), a source must give values from 0 to RAND_MAX: the game takes
// remainders of them as beam and kind indexes.
std::function<int()> setRandomSource(std::function<int()> source);

class AdditiveRandom;
// The generator of the OwnRandom (below) in force on this thread, whose state a save state holds;
// null while the draws come from the C library's rand(), whose state cannot be read.
AdditiveRandom* ownRandom();

// glibc's random() and rand(): the additive feedback generator r[i] = r[i-3] + r[i-31] over 31 words
// filled from the seed by 16807 * r[i-1] mod (2^31 - 1), the first 310 outputs dropped, each output
// the sum shifted right by one.
class AdditiveRandom {
public:
    explicit AdditiveRandom(unsigned seed = 1);
    int next();

    // The whole state as plain words, for a save state; restore() refuses (false) a state that next()
    // could never have reached, and then changes nothing.
    static constexpr int stateWords = 35;
    void save(uint32_t out[stateWords]) const;
    bool restore(const uint32_t in[stateWords]);

private:
    // The last 34 sums, enough to reach back 31 and 3.
    static constexpr int kept = 34;
    uint32_t r_[kept];
    int at_ = 0; // where the next sum goes
};

// While one lives, this thread draws from a generator of its own in place of the C library's, which
// all threads share: a thread that plays a game of its own (a replay checked beside others) then
// draws the same numbers from the same seed whatever the other threads do. seedRandom() seeds it;
// generator() is its whole state, to be saved and put back. They nest; the last one made is used.
class OwnRandom {
public:
    explicit OwnRandom(unsigned seed = 1);
    ~OwnRandom();
    OwnRandom(const OwnRandom&) = delete;
    OwnRandom& operator=(const OwnRandom&) = delete;

    AdditiveRandom& generator() { return generator_; }

private:
    AdditiveRandom generator_;
    OwnRandom* previous_;
    std::function<int()> previousSource_;
};

} // namespace korvane
