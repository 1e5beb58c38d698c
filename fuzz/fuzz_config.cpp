// The settings reader over any file: reading never crashes, a number read is whatever the file
// says or the default, and a save either fails leaving the file as it was, or stores the value so
// that it reads back, keeping the file's other groups.
#include "config.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& path()
{
    // In memory where there is such a folder: every save syncs the file to its disk.
    static const std::string p = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                 "/korvane-fuzz-config-" + std::to_string(getpid()) + ".conf";
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    int otherBefore = 0;
    QString nameBefore;
    {
        Config config(path(), Config::File);
        config.setGroup("Other");
        otherBefore = config.readNumEntry("Value", -12345);
        nameBefore = config.readEntry("Name", "none");
        config.setGroup("Settings");
        const int lefthand = config.readNumEntry("Lefthand", 0);
        (void)lefthand;
        config.writeEntry("Lefthand", true);
        config.writeEntry("Count", static_cast<int>(size));
        if (!config.write()) {
            require(contents(path()) == bytes);
            std::remove(path().c_str());
            return 0;
        }
    }

    Config again(path(), Config::File);
    again.setGroup("Settings");
    require(again.readNumEntry("Lefthand", 7) == 1);
    require(again.readNumEntry("Count", -1) == static_cast<int>(size));
    again.setGroup("Other");
    require(again.readNumEntry("Value", -12345) == otherBefore);
    require(again.readEntry("Name", "none").bytes() == nameBefore.bytes());
    std::remove(path().c_str());
    return 0;
}
