/*
 * Each draw comes from the first source present: a scripted function, then the innermost live
 * OwnRandom, then the process-wide generator. The script and the OwnRandom pointer are per thread.
 * Reseeding reaches only the last two, so a script keeps its own sequence.
 */
#include "random.h"

#include <cstdlib>

namespace korvane {

namespace {

std::function<int()>& source()
{
    static thread_local std::function<int()> scripted;
    return scripted;
}

thread_local OwnRandom* own = nullptr;

#ifndef __GLIBC__
AdditiveRandom& generator()
{
    static AdditiveRandom seeded;
    return seeded;
}
#endif

constexpr int feedbackWords = 31;
constexpr int feedbackTap = 3;
constexpr int discardedOutputs = 310;

} // namespace

int drawRandom()
{
    if (source())
        return source()();
    if (own)
        return own->generator().next();
#ifdef __GLIBC__
    return std::rand();
#else
    return generator().next();
#endif
}

void seedRandom(unsigned seed)
{
    if (own) {
        own->generator() = AdditiveRandom(seed);
        return;
    }
#ifdef __GLIBC__
    std::srand(seed);
#else
    generator() = AdditiveRandom(seed);
#endif
}

AdditiveRandom* ownRandom()
{
    return own ? &own->generator() : nullptr;
}

std::function<int()> setRandomSource(std::function<int()> replacement)
{
    // After the swap the parameter holds the former script, so passing the result back in restores
    // it; an empty function removes the script.
    std::swap(source(), replacement);
    return replacement;
}

OwnRandom::OwnRandom(unsigned seed) : generator_(seed), previous_(own)
{
    // A scripted source belongs to whoever set it, not to the game played under this one.
    previousSource_ = setRandomSource({});
    own = this;
}

OwnRandom::~OwnRandom()
{
    // Undoes the constructor, so nested objects must end in reverse order of creation, on the
    // thread that made them.
    own = previous_;
    setRandomSource(std::move(previousSource_));
}

AdditiveRandom::AdditiveRandom(unsigned seed)
{
    // glibc keeps the seed as a signed 32-bit word and never lets it be 0.
    int32_t word = static_cast<int32_t>(seed == 0 ? 1 : seed);
    r_[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < feedbackWords; ++i) {
        // 16807 * word mod (2^31 - 1) without overflow (Schrage's method), as glibc computes it.
        int32_t hi = word / 127773, lo = word % 127773;
        // For word 127773, hi is 1 and lo 0, giving -2836; adding the modulus yields 2147480811,
        // which is 16807 * 127773.
        word = 16807 * lo - 2836 * hi;
        if (word < 0)
            word += 2147483647;
        r_[i] = static_cast<uint32_t>(word);
    }
    for (int i = feedbackWords; i < kept; ++i)
        r_[i] = r_[i - feedbackWords];
    at_ = 0;
    for (int i = 0; i < discardedOutputs; ++i)
        next();
}

int AdditiveRandom::next()
{
    // Adding kept first keeps both indices from going negative; the unsigned sum wraps modulo
    // 2^32.
    uint32_t sum = r_[(at_ + kept - feedbackWords) % kept] + r_[(at_ + kept - feedbackTap) % kept];
    r_[at_] = sum;
    at_ = (at_ + 1) % kept;
    // Dropping the low bit leaves 0 to 2^31 - 1, so a caller's remainder is never negative.
    return static_cast<int>(sum >> 1);
}

void AdditiveRandom::save(uint32_t out[stateWords]) const
{
    static_assert(stateWords == kept + 1, "the sums and where the next one goes");
    for (int i = 0; i < kept; ++i)
        out[i] = r_[i];
    out[kept] = static_cast<uint32_t>(at_);
}

bool AdditiveRandom::restore(const uint32_t in[stateWords])
{
    // Checked before anything is copied: a position outside the ring is refused and the current
    // state stays whole.
    if (in[kept] >= static_cast<uint32_t>(kept))
        return false;
    for (int i = 0; i < kept; ++i)
        r_[i] = in[i];
    at_ = static_cast<int>(in[kept]);
    return true;
}

} // namespace korvane
