#pragma once

#include <string>

// One HTTP POST to a plain http:// address, for the few things the program sends (a best game to a
// leaderboard): bounded in time and in the size of the answer, and never blocking longer than
// `seconds` in all, wherever the other end is slow. An https:// address is refused: put the program's
// address for the board on a proxy's plain port, or on loopback.
namespace http {

struct Answer {
    bool ok = false; // an answer came; `status` and `body` hold it
    int status = 0;
    std::string body;  // at most 64 kB of it
    std::string error; // when not ok: why, in a few words
};

// `url` is http://HOST[:PORT]/PATH (PATH may hold a query).
Answer post(const std::string& url, const std::string& body, const std::string& contentType, int seconds);

} // namespace http
