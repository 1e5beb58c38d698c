#include "service.h"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace server {

namespace {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Only what -record writes: printable ASCII, tabs and line ends. Anything else is no replay, and a
// table that shows nothing but initials and numbers keeps no other text.
bool plainText(const std::string& text)
{
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c > 0x7e)
            return false;
    }
    return true;
}

} // namespace

bool validInitials(const std::string& initials)
{
    if (initials.empty() || initials.size() > 3)
        return false;
    for (char c : initials) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '))
            return false;
    }
    return true;
}

std::string clientOf(const std::string& address)
{
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    char text[INET6_ADDRSTRLEN];
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        return inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
    std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
    return std::string(inet_ntop(AF_INET6, &v6, text, sizeof text)) + "/64";
}

std::string replayKey(const std::string& replay)
{
    std::string canonical;
    size_t pos = 0;
    while (pos < replay.size()) {
        size_t end = replay.find('\n', pos);
        if (end == std::string::npos)
            end = replay.size();
        std::string line = replay.substr(pos, end - pos);
        pos = end + 1;
        if (size_t hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::string words;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
                ++i;
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                ++i;
            if (i > start) {
                if (!words.empty())
                    words += ' ';
                words += line.substr(start, i - start);
            }
        }
        if (words.empty() || words.rfind("grab ", 0) == 0 || words.rfind("initials ", 0) == 0)
            continue;
        canonical += words + "\n";
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(canonical.data(), canonical.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

Service::Submitted Service::submit(const std::string& replay, std::optional<int> claimed,
                                   const std::string& address)
{
    Submitted result;
    if (perMinute_ > 0 && !storage_.admit(clientOf(address), nowMs(), perMinute_, result.retryAfter)) {
        result.outcome = Outcome::TooMany;
        return result;
    }
    if (!plainText(replay)) {
        result.reason = "not a replay: it holds bytes that are not plain text";
        return result;
    }
    std::optional<std::future<verify::Verdict>> pending = workers_.check(replay);
    if (!pending) {
        result.outcome = Outcome::Busy;
        return result;
    }
    const verify::Verdict verdict = pending->get();
    if (!verdict.gameOver()) {
        result.reason = std::string(verify::outcomeName(verdict.outcome)) + ": " + verdict.error;
        return result;
    }
    if (!validInitials(verdict.initials)) {
        result.reason = "no initials: the replay needs an 'initials' line of one to three letters or digits";
        return result;
    }
    // As on the player's own table of best games: a game that scored nothing has nothing to rank.
    if (verdict.statistics.score == 0) {
        result.reason = "scored 0: a game that scored nothing has no place on the table";
        return result;
    }
    if (claimed && *claimed != verdict.statistics.score) {
        result.reason = "the claimed score " + std::to_string(*claimed) + " is not the " +
                        std::to_string(verdict.statistics.score) + " that the replay reaches";
        return result;
    }

    Game game;
    game.key = replayKey(replay);
    game.initials = verdict.initials;
    game.score = verdict.statistics.score;
    game.enemiesKilled = verdict.statistics.enemiesKilled;
    game.mothershipsDestroyed = verdict.statistics.mothershipsDestroyed;
    game.bulletsFired = verdict.statistics.bulletsFired;
    game.bombsDropped = verdict.statistics.bombsDropped;
    game.gameTicks = verdict.statistics.gameTicks;
    game.submitted = nowMs() / 1000;
    const Storage::Added added = storage_.add(game, replay);
    result.outcome = added.created ? Outcome::Ranked : Outcome::Known;
    result.game = added.game;
    result.rank = storage_.rank(added.game);
    return result;
}

std::vector<Service::Ranked> Service::scores(int limit, int offset)
{
    std::vector<Ranked> ranked;
    long long rank = offset;
    for (const Game& g : storage_.best(limit, offset))
        ranked.push_back({g, ++rank});
    return ranked;
}

std::optional<Service::Ranked> Service::entry(long long id)
{
    const std::optional<Game> g = storage_.game(id);
    if (!g)
        return std::nullopt;
    return Ranked{*g, storage_.rank(*g)};
}

} // namespace server
