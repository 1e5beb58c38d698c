#pragma once

#include <memory>
#include <string>

// The world's table: a korvane-server that this program sends its new best games to, when the player
// has named one. Off by default; `Board=http://HOST:PORT` in the settings turns it on, `-board URL`
// for one run. What is sent is the game's replay with the player's initials in its header, nothing
// else.
namespace board {

// The board named for this run on the command line; it wins over the setting.
void setRunUrl(std::string url);
// The board to send to: the run's, else the setting's; empty when there is none.
std::string url();

// "1ST", "2ND", "12TH", "23RD": a rank as a table shows it.
std::string ordinal(long long rank);

// Sends replays to one board, one after another on a thread of its own, so the game never waits for
// the network. The board's answer is one line on standard error: the world rank, or why it was
// refused or not reached; the game stays kept here either way. Going, it waits a few seconds for
// what it is still sending, then leaves it.
class Sender {
public:
    explicit Sender(std::string url);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void send(std::string replay);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The line that tells of one sending: "WORLD 12TH", or what went wrong.
std::string describeAnswer(bool reached, int status, const std::string& body, const std::string& error);

} // namespace board
