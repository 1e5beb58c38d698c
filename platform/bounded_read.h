#pragma once

// Reading a file that came from anyone: only a regular file, and only up to a size, so that a FIFO
// never blocks, a device never streams for ever and a huge file never fills the memory.

#include <cstddef>
#include <string>

namespace safe {

// The whole of `path` into `bytes`; false with `error` saying why (and `missing` set when the file
// is simply not there). Larger than `maxBytes` is refused, whatever the size the file claims: it may
// grow while it is read.
bool readFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& error,
              bool* missing = nullptr);
// The same from an open descriptor (standard input), which may be a pipe.
bool readAll(int fd, std::size_t maxBytes, std::string& bytes, std::string& error);

} // namespace safe
