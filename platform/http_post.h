#pragma once

#include <functional>
#include <string>

// The few requests the program makes over HTTP (a best game to a leaderboard, the leaderboard's
// table, a game from it to watch): bounded in time and in the size of the answer, wherever the other
// end is slow or sends too much. On the desktop a request runs on a thread of its own over a plain
// socket, and an https:// address is refused (put the board on a proxy's plain port, or on loopback);
// on a page it is the browser's fetch.
//
// Answers never arrive in the middle of the program's work: each host's loop calls deliver() between
// its events and ticks, and that is where every request's `done` is called.
namespace http {

struct Answer {
    bool ok = false; // an answer came; `status` and `body` hold it
    int status = 0;
    std::string body;  // at most the request's maxBytes of it
    std::string error; // when not ok: why, in a few words
};

struct Request {
    std::string method = "GET"; // GET or POST
    std::string url;            // http://HOST[:PORT]/PATH (PATH may hold a query)
    std::string body;           // sent with a POST
    std::string contentType = "text/plain";
    int seconds = 20;            // the whole exchange, connecting included
    size_t maxBytes = 64 * 1024; // a longer answer is refused, not cut
};

// One request, answered on the calling thread: the desktop's transport, for the program's own tests
// and tools. On a page there is no blocking request; it answers with an error.
Answer exchange(const Request& request);
Answer post(const std::string& url, const std::string& body, const std::string& contentType, int seconds);

// Starts `request` and returns at once; `done` is called with its answer by a later deliver() on the
// program's thread, never from inside start().
using Done = std::function<void(const Answer&)>;
void start(Request request, Done done);
// Calls `done` for every request answered since the last call, in the order the answers came.
void deliver();
// Requests started and not yet delivered.
int unanswered();
// Waits up to `ms` until every request started has its answer, then delivers them: a host that plays
// a script calls it, so that what a run shows does not depend on how fast the network is. True
// when none is left waiting.
bool settle(int ms);
// Whether settle() can wait at all: a page's one thread cannot, and only delivers what has come.
bool canWait();
// Called, from whichever thread an answer arrives on, so that a host sleeping until its next event
// wakes to deliver it.
void setWake(std::function<void()> wake);

} // namespace http
