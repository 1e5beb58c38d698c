#include "random.h"

#include <cstdlib>

namespace korvane {

namespace {
std::function<int()>& source()
{
    static std::function<int()> scripted;
    return scripted;
}
} // namespace

int drawRandom()
{
    return source() ? source()() : std::rand();
}

void setRandomSource(std::function<int()> replacement)
{
    source() = std::move(replacement);
}

} // namespace korvane
