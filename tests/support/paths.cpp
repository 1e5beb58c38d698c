#include "paths.h"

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

} // namespace testpaths
