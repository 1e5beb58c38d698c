/*
 * Opens a path, checks type and size on the open descriptor, then reads it through the same
 * chunked loop that serves pipes. The fstat size turns a large file away early; the loop's own
 * count is what holds the limit.
 */
#include "bounded_read.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safe {

namespace {

std::string tooLarge(std::size_t maxBytes)
{
    // Only whole megabytes are shortened: 3145728 gives "3 MB", 1500000 stays in bytes.
    if (maxBytes >= (1u << 20) && maxBytes % (1u << 20) == 0)
        return "it is larger than " + std::to_string(maxBytes >> 20) + " MB";
    return "it is larger than " + std::to_string(maxBytes) + " bytes";
}

} // namespace

bool readAll(int fd, std::size_t maxBytes, std::string& bytes, std::string& error)
{
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        // Tested before appending, so bytes never outgrows the limit; exactly maxBytes still
        // passes.
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            error = tooLarge(maxBytes);
            bytes.clear();
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

bool readFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& error,
              bool* missing)
{
    if (missing)
        *missing = false;
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno is read before strerror, which may change it.
        if (missing)
            *missing = errno == ENOENT;
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        error = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    else if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        error = tooLarge(maxBytes);
    else
        ok = readAll(fd, maxBytes, bytes, error);
    // A refused type or size leaves ok true and sets only error, so callers must pass error in
    // empty.
    ok = ok && error.empty();
    ::close(fd);
    return ok;
}

} // namespace safe
