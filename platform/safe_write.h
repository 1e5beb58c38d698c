#pragma once

// The one way this program writes a file: into a temporary file of its own made beside the target
// (O_CREAT|O_EXCL, so nothing planted there is followed or reused), flushed to disk, then renamed
// over the target. The target is never opened, emptied or removed: until the rename it holds its old
// bytes, and a write that fails leaves it exactly as it was. A target that exists and is not a
// regular file (a device, a FIFO, a folder, a symbolic link unless asked to follow it) is refused.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace safe {

struct Options {
    // Write to the file a symbolic link names, as a user who links a dotfile elsewhere expects;
    // otherwise a link at the path is refused, so a planted one sends nothing anywhere.
    bool followLink = false;
    // Temporaries of this target older than this many seconds were left by a writer that was killed;
    // they are removed before writing. 0 leaves them.
    long long staleSeconds = 0;
};

class File {
public:
    File() = default;
    ~File(); // a temporary never renamed is removed
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Checks the target and makes the temporary; false with error() saying why.
    bool open(const std::string& path, const Options& options = {});
    // Appends; after commit() the bytes go on to the renamed file. False (and error()) on failure,
    // after which every call fails.
    bool write(std::string_view bytes);
    // Overwrites bytes already written, such as a header whose sizes are known only at the end.
    bool writeAt(off_t offset, std::string_view bytes);
    // Flushes to disk and renames the temporary over the target: from here the target holds what
    // was written. The file stays open for write().
    bool commit();
    // The reason of the first failure, in words (strerror for the system's).
    const std::string& error() const { return error_; }
    // The file the bytes end up in (a link's target when following one).
    const std::string& target() const { return target_; }

private:
    bool fail(const std::string& why);

    int fd_ = -1;
    std::string target_;
    std::string temporary_;
    std::string error_;
    bool committed_ = false;
};

// The whole file in one go; false with `error` saying why, the target then untouched.
bool writeFile(const std::string& path, std::string_view bytes, std::string& error,
               const Options& options = {});

} // namespace safe
