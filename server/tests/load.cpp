// The load test: many clients on loopback send many distinct games to a server of its own at once,
// then the table is read back and checked: none lost, none counted twice, in the right order. It is
// bounded in count and in time, and reports the throughput and the 99th percentile of the latency.
//
//   korvane_server_load --server BINARY [--database URL] [--clients N] [--games N] [--seconds N]
#include "running_server.h"
#include "verify.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A game left alone after its start: lost within a minute or two, different for every seed.
std::string leftAlone(unsigned seed)
{
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string initials = {letters[seed % 36], letters[seed / 36 % 36], letters[seed / 1296 % 36]};
    return "seed " + std::to_string(seed) + "\ninitials " + initials + "\nwait 100\nkey Space\nwait " +
           std::to_string(2000 + seed % 7 * 300) + "\nkey Left\nwait 600000\n";
}

} // namespace

int main(int argc, char** argv)
{
    std::string binary, database;
    int clients = 200, games = 2000, seconds = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--server")
            binary = value;
        else if (option == "--database")
            database = value;
        else if (option == "--clients")
            clients = std::max(1, std::atoi(value.c_str()));
        else if (option == "--games")
            games = std::max(1, std::atoi(value.c_str()));
        else if (option == "--seconds")
            seconds = std::max(1, std::atoi(value.c_str()));
    }
    if (binary.empty()) {
        std::fprintf(
            stderr,
            "usage: korvane_server_load --server BINARY [--database URL] [--clients N] [--games N]\n");
        return 2;
    }

    // What each game really reaches, worked out here first. A game that scores nothing is no entry,
    // so seeds whose game does are passed over.
    std::vector<std::string> replays;
    std::map<std::string, int> expected; // initials -> score; the seeds give distinct initials
    for (unsigned seed = 1; static_cast<int>(replays.size()) < games; ++seed) {
        std::string replay = leftAlone(seed);
        const verify::Verdict v = verify::check(replay);
        if (!v.gameOver()) {
            std::fprintf(stderr, "the game of seed %u does not end: %s\n", seed, v.error.c_str());
            return 1;
        }
        if (v.statistics.score == 0)
            continue;
        expected[v.initials] = v.statistics.score;
        replays.push_back(std::move(replay));
    }

    servertest::Folder data;
    // All the clients come from one address, which the server would otherwise hold to its share.
    std::vector<std::string> args = {"--per-minute", "0", "--per-address", "0"};
    if (!database.empty())
        args.insert(args.end(), {"--database", database});
    servertest::RunningServer server(binary, data, args);

    std::atomic<int> next{0}, failed{0};
    std::mutex mutex;
    std::vector<double> latencies;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", server.port());
            client.set_read_timeout(60);
            client.set_keep_alive(true);
            std::vector<double> mine;
            for (int g = next++; g < games && Clock::now() < deadline; g = next++) {
                const Clock::time_point sent = Clock::now();
                const httplib::Result r =
                    client.Post("/api/games", replays[static_cast<size_t>(g)], "text/plain");
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                if (!r || r->status != 201) {
                    ++failed;
                    std::fprintf(stderr, "game %d: %s\n", g,
                                 r ? (std::to_string(r->status) + " " + r->body).c_str()
                                   : httplib::to_string(r.error()).c_str());
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    // Read the whole table back, a page at a time.
    httplib::Client reader("127.0.0.1", server.port());
    std::vector<nlohmann::json> table;
    long long total = -1;
    for (int offset = 0;; offset += 100) {
        const httplib::Result r =
            reader.Get(("/api/scores?limit=100&offset=" + std::to_string(offset)).c_str());
        if (!r || r->status != 200) {
            std::fprintf(stderr, "the table cannot be read\n");
            return 1;
        }
        const nlohmann::json page = nlohmann::json::parse(r->body);
        total = page["total"];
        for (const nlohmann::json& e : page["scores"])
            table.push_back(e);
        if (page["scores"].size() < 100)
            break;
    }

    int problems = failed;
    if (total != games || static_cast<int>(table.size()) != games) {
        std::fprintf(stderr, "the table holds %lld entries (%zu read) for %d games\n", total, table.size(),
                     games);
        ++problems;
    }
    std::map<std::string, int> seen;
    for (size_t i = 0; i < table.size(); ++i) {
        const nlohmann::json& e = table[i];
        const std::string initials = e["initials"];
        if (seen.count(initials) || !expected.count(initials) ||
            expected[initials] != e["score"].get<int>()) {
            std::fprintf(stderr, "entry %zu (%s, %d) is doubled, unknown or mis-scored\n", i,
                         initials.c_str(), e["score"].get<int>());
            ++problems;
        }
        seen[initials] = e["score"];
        const bool ordered = i == 0 || table[i - 1]["score"] > e["score"] ||
                             (table[i - 1]["score"] == e["score"] && table[i - 1]["id"] < e["id"]);
        if (!ordered || e["rank"] != static_cast<long long>(i + 1)) {
            std::fprintf(stderr, "entry %zu is out of order\n", i);
            ++problems;
        }
    }

    std::sort(latencies.begin(), latencies.end());
    const double p99 =
        latencies.empty() ? 0 : latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    const double median = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    std::printf(
        "load: %d clients sent %zu games in %.2f s: %.0f games/s, latency median %.1f ms, p99 %.1f ms; "
        "%d problems\n",
        clients, latencies.size(), elapsed, static_cast<double>(latencies.size()) / elapsed, median, p99,
        problems);
    return problems == 0 ? 0 : 1;
}
