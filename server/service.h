#pragma once

#include "storage.h"
#include "verify.h"
#include "workers.h"

#include <optional>
#include <string>
#include <vector>

namespace server {

// What the API does, apart from HTTP: a game sent is checked and ranked, the table read.
class Service {
public:
    Service(Storage& storage, Workers& workers, int perMinute)
        : storage_(storage), workers_(workers), perMinute_(perMinute)
    {}

    enum class Outcome {
        Ranked,  // a new entry
        Known,   // the same game was sent before: its entry
        Refused, // not a finished game, bad initials, no score, a claim that does not hold
        TooMany, // the address sent too many games this minute
        Busy,    // every worker is taken and the queue is full
    };
    struct Submitted {
        Outcome outcome = Outcome::Refused;
        std::string reason; // Refused: what is wrong, for the client
        int retryAfter = 0; // TooMany: seconds
        Game game;
        long long rank = 0;
    };
    // `replay` as the body came; `claimed` the score the client says it reached, when it says one.
    Submitted submit(const std::string& replay, std::optional<int> claimed, const std::string& address);

    struct Ranked {
        Game game;
        long long rank;
    };
    std::vector<Ranked> scores(int limit, int offset);
    long long total() { return storage_.count(); }
    std::optional<Ranked> entry(long long id);
    std::optional<std::string> replay(long long id) { return storage_.replay(id); }
    bool healthy() { return storage_.healthy(); }
    Workers::Load load() { return workers_.load(); }

private:
    Storage& storage_;
    Workers& workers_;
    int perMinute_;
};

// Initials as a table may show them: one to three of A-Z, 0-9 and blank.
bool validInitials(const std::string& initials);
// The client an address is counted as, for its games a minute and its share of connections: an IPv4
// address itself, also when it comes mapped into IPv6, and an IPv6 address by its /64, the block one
// line or one machine is given, over which it could otherwise spread itself.
std::string clientOf(const std::string& address);
// What makes two replays the same game: their lines without comments, blank lines, grabs or
// initials, and with single spaces; a SHA-256 in hex.
std::string replayKey(const std::string& replay);

} // namespace server
