#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The world's table: a korvane-server that this program sends its new best games to, when the player
// has named one, and whose table the best-games overlay shows beside the player's own. Off by
// default; `Board=http://HOST:PORT` in the settings turns it on, `-board URL` for one run (the page
// served by a board names its own origin). What is sent is the game's replay with the player's
// initials in its header, nothing else.
//
// Everything a board answers is someone else's text: it is read with limits on its size, its rows
// and every value in it, and an answer outside them is one line saying so.
namespace board {

// The board named for this run on the command line; it wins over the setting.
void setRunUrl(std::string url);
// The board to send to: the run's, else the setting's; empty when there is none.
std::string url();

// "1ST", "2ND", "12TH", "23RD": a rank as a table shows it.
std::string ordinal(long long rank);

// The rows of the world's table that are asked for at a time, and the most an answer may hold.
constexpr int worldRows = 10;

// One game on the world's table, as the board ranked it.
struct Entry {
    long long id = 0;
    long long rank = 0;
    std::string initials; // one to three of A-Z, 0-9 and blank
    int score = 0;
    int seconds = 0;
    long long date = 0; // when the board took it, in seconds since 1970 (UTC)
};

// The board's answers, read: the table (GET /api/scores), and the entry of a game sent (POST
// /api/games). Nothing, with the reason, for an answer outside the limits.
std::optional<std::vector<Entry>> readTable(const std::string& body, std::string& error);
std::optional<Entry> readEntry(const std::string& body, std::string& error);

// The line that tells of one sending, for standard output: "WORLD 12TH", or what went wrong.
std::string describeAnswer(bool reached, int status, const std::string& body, const std::string& error);
// The same, short enough and in the capitals the overlay's font has.
std::string overlayLine(bool reached, int status, const std::string& body);

// What the overlay shows of the world's table.
struct World {
    enum class State { Asking, Shown, Failed };
    State state = State::Asking;
    std::vector<Entry> rows;
    std::string why;       // in place of the rows while they are asked for, or could not be read
    std::string line;      // the board's word on a game sent or fetched: a rank, or why not
    long long sentId = -1; // the entry of the game this run sent, to mark on the table
};

// Talks to one board. Requests go out at once and their answers are taken in on the program's
// thread (see http_post.h), each telling `changed`. Going, it waits a few seconds for a game still
// being sent, and says so when the board never answered.
class Client {
public:
    explicit Client(std::string url);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Called after each answer is taken in.
    void setChanged(std::function<void()> changed);
    const World& world() const;

    // Asks for the table again.
    void refresh();
    // Sends a kept game's replay; the answer becomes the world's line, and the table is asked again.
    void send(std::string replay);
    // Asks for a game on the table, and hands its replay to `watch` when it comes, which answers ''
    // or the line to show when it cannot watch it; a failure to fetch it is the world's line too.
    void fetchGame(long long id, std::function<std::string(const std::string& replay)> watch);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace board
