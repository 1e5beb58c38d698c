/*
 * Keeps one process-wide name, cut from argv[0] by setName; until a name is set, name() gives an
 * empty string and prefix() adds nothing.
 */
#include "program.h"

namespace program {

namespace {

std::string& stored()
{
    static std::string n;
    return n;
}

} // namespace

void setName(const char* argv0)
{
    std::string path = argv0 ? argv0 : "";
    const size_t slash = path.rfind('/');
    stored() = slash == std::string::npos ? path : path.substr(slash + 1);
}

const std::string& name()
{
    return stored();
}

std::string prefix()
{
    return stored().empty() ? std::string() : stored() + ": ";
}

} // namespace program
