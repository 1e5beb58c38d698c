/*
 * Ranks finished games, picks which of them to keep, and turns the list into index text and back.
 * ranksAbove and playedBefore are the two orders that the page functions and keepGames sort by,
 * and keepGames joins the two pages by file name, which serves as a game's identity. formatIndex
 * and parseIndex must change together, as must gameFileName and endedFromFileName, because each
 * reader refuses a layout it does not know. Nothing is remembered between calls.
 */
#include "bestgames.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace games {

namespace {

// The first line of the index: a file that does not start so is not ours, or from a later version.
constexpr std::string_view indexHeader = "korvane-games 1";
// Fields of an index line: file, score, seconds, ended, initials ("-" for none).
constexpr int indexFields = 5;
// Cannot be mistaken for real initials: '-' is not among the characters isInitial takes.
constexpr std::string_view noInitials = "-";
// Replay names: YYYYMMDD-HHMMSS, a count after a dot when needed, and this ending.
constexpr std::string_view replayEnding = ".replay";
constexpr size_t stampLength = 15;

bool isInitial(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

// A run of blanks counts as one separator, and an empty line gives no words. The words point into
// `line`, so the text behind it must outlive them.
std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        size_t begin = line.find_first_not_of(' ', at);
        if (begin == std::string_view::npos)
            break;
        size_t end = line.find(' ', begin);
        if (end == std::string_view::npos)
            end = line.size();
        words.push_back(line.substr(begin, end - begin));
        at = end;
    }
    return words;
}

// The whole text must be one number that is not negative: "12x" stops before the end, an empty
// text has no digits, and a value too large for Number is an error, so each gives nothing.
template <typename Number> std::optional<Number> readNumber(std::string_view text)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

bool isDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool ranksAbove(const Game& a, const Game& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    return playedBefore(a, b);
}

bool playedBefore(const Game& a, const Game& b)
{
    if (a.ended != b.ended)
        return a.ended < b.ended;
    // Same second: the count in the name says which came first ("…-120000.replay" before
    // "…-120000.2.replay"), and a shorter name is a smaller count.
    if (a.file.size() != b.file.size())
        return a.file.size() < b.file.size();
    return a.file < b.file;
}

std::vector<Game> bestGames(const std::vector<Game>& games)
{
    std::vector<Game> best;
    std::copy_if(games.begin(), games.end(), std::back_inserter(best),
                 [](const Game& g) { return g.score > 0; });
    std::stable_sort(best.begin(), best.end(), ranksAbove);
    if (best.size() > tableRows)
        best.resize(tableRows);
    return best;
}

std::vector<Game> recentGames(const std::vector<Game>& games)
{
    std::vector<Game> recent = games;
    // Swapping the arguments turns the order round. Negating playedBefore would not do: equal
    // games would then each come before the other, which a sort's comparison must not say.
    std::stable_sort(recent.begin(), recent.end(),
                     [](const Game& a, const Game& b) { return playedBefore(b, a); });
    if (recent.size() > tableRows)
        recent.resize(tableRows);
    return recent;
}

bool entersBest(const std::vector<Game>& kept, int score)
{
    if (score <= 0)
        return false;
    const std::vector<Game> best = bestGames(kept);
    // back() is read only when the list is full, so not on an empty one. With a tenth score of
    // 500, another 500 stays out and 501 enters.
    return best.size() < tableRows || score > best.back().score;
}

// With distinct names at most twenty games stay; ten best and ten recent with four in common leave
// sixteen.
Kept keepGames(const std::vector<Game>& games)
{
    const std::vector<Game> best = bestGames(games);
    const std::vector<Game> recent = recentGames(games);
    auto among = [](const std::vector<Game>& list, const Game& g) {
        return std::any_of(list.begin(), list.end(), [&](const Game& k) { return k.file == g.file; });
    };
    Kept kept;
    for (const Game& g : games) {
        if (among(best, g) || among(recent, g))
            kept.games.push_back(g);
        else
            kept.dropped.push_back(g.file);
    }
    std::stable_sort(kept.games.begin(), kept.games.end(), playedBefore);
    return kept;
}

std::string formatIndex(const std::vector<Game>& games)
{
    std::string text(indexHeader);
    text += "\n";
    for (const Game& g : games) {
        // A blank left in the initials would split them into two words and break the count of
        // fields, so they are written encoded.
        const std::string initials =
            g.initials.empty() ? std::string(noInitials) : encodeInitials(g.initials);
        text += g.file + " " + std::to_string(g.score) + " " + std::to_string(g.seconds) + " " +
                std::to_string(g.ended) + " " + initials + "\n";
    }
    return text;
}

std::optional<std::vector<Game>> parseIndex(std::string_view text)
{
    std::vector<Game> games;
    size_t at = 0;
    bool header = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without its line feed is a write cut short.
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (header) {
            if (line != indexHeader)
                return std::nullopt;
            header = false;
            continue;
        }
        const std::vector<std::string_view> words = splitWords(line);
        // The first word must read as a replay name, so a path with folders in it cannot get into
        // Game::file.
        if (words.size() != indexFields || !endedFromFileName(words[0]))
            return std::nullopt;
        Game g;
        g.file = std::string(words[0]);
        auto score = readNumber<int>(words[1]);
        auto seconds = readNumber<int>(words[2]);
        auto ended = readNumber<long long>(words[3]);
        if (!score || !seconds || !ended)
            return std::nullopt;
        g.score = *score;
        g.seconds = *seconds;
        g.ended = *ended;
        if (words[4] != noInitials) {
            auto initials = decodeInitials(words[4]);
            if (!initials)
                return std::nullopt;
            g.initials = *initials;
        }
        // The same file twice is not an index this program wrote.
        if (std::any_of(games.begin(), games.end(), [&](const Game& k) { return k.file == g.file; }))
            return std::nullopt;
        games.push_back(std::move(g));
    }
    // Still true only for an empty text, which is refused; a header with no games after it is a
    // valid, empty index.
    if (header)
        return std::nullopt;
    return games;
}

std::string encodeInitials(const std::string& initials)
{
    std::string text = initials;
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

std::optional<std::string> decodeInitials(std::string_view text)
{
    if (text.empty() || text.size() > initialsLength)
        return std::nullopt;
    std::string initials(text);
    std::replace(initials.begin(), initials.end(), '_', ' ');
    if (!std::all_of(initials.begin(), initials.end(), isInitial))
        return std::nullopt;
    return initials;
}

// Formats in UTC, so a name does not depend on the machine's time zone. With `ended` 0, count 1
// gives "19700101-000000.replay" and count 2 gives "19700101-000000.2.replay".
std::string gameFileName(long long ended, int count)
{
    const std::time_t t = static_cast<std::time_t>(ended);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string name = stamp;
    if (count > 1) {
        name += '.';
        name += std::to_string(count);
    }
    return name + std::string(replayEnding);
}

// The size test comes first because the length of the count is an unsigned subtraction, which
// would wrap for a short name, and stamp[8] needs a full stamp.
std::optional<long long> endedFromFileName(std::string_view name)
{
    if (name.size() < stampLength + replayEnding.size() || !name.ends_with(replayEnding))
        return std::nullopt;
    const std::string_view stamp = name.substr(0, stampLength);
    const std::string_view count = name.substr(stampLength, name.size() - stampLength - replayEnding.size());
    if (!isDigits(stamp.substr(0, 8)) || stamp[8] != '-' || !isDigits(stamp.substr(9, 6)))
        return std::nullopt;
    // A count is a dot and digits without a leading zero: ".2" and ".10" pass, "." and ".02" do
    // not.
    if (!count.empty() &&
        (count.size() < 2 || count[0] != '.' || !isDigits(count.substr(1)) || count[1] == '0'))
        return std::nullopt;
    // Dereferenced without a test: each field is two or four characters already known to be
    // digits, so it fits an int.
    auto field = [&](size_t at, size_t n) { return *readNumber<int>(stamp.substr(at, n)); };
    std::tm utc{};
    utc.tm_year = field(0, 4) - 1900;
    utc.tm_mon = field(4, 2) - 1;
    utc.tm_mday = field(6, 2);
    utc.tm_hour = field(9, 2);
    utc.tm_min = field(11, 2);
    utc.tm_sec = field(13, 2);
    if (utc.tm_mon > 11 || utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_hour > 23 || utc.tm_min > 59 ||
        utc.tm_sec > 60)
        return std::nullopt;
    // timegm reads the fields as UTC, matching gmtime_r in gameFileName; mktime would shift them
    // by the local zone.
    return static_cast<long long>(timegm(&utc));
}

// Uses local time, unlike the stamp in the file name, so the day shown can differ from the day in
// the name.
std::string formatDate(long long ended)
{
    const std::time_t t = static_cast<std::time_t>(ended);
    std::tm local{};
    localtime_r(&t, &local);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

// Minutes are not split into hours: 3700 gives "61:40".
std::string formatLength(int seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

} // namespace games
