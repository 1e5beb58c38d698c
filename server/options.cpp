#include "options.h"

#include <algorithm>
#include <charconv>

namespace server {

namespace {

std::optional<int> number(const std::string& text, int low, int high)
{
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// HOST:PORT, PORT alone, or [V6]:PORT.
bool readListen(const std::string& text, Options& options)
{
    const size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? options.host : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const auto value = number(port, 0, 65535);
    if (host.empty() || !value)
        return false;
    options.host = host;
    options.port = *value;
    return true;
}

} // namespace

const char* usage()
{
    return "usage: korvane-server [options]\n"
           "  --listen HOST:PORT    where to answer (127.0.0.1:8080)\n"
           "  --database URL        postgresql://... (default: SQLite under $XDG_DATA_HOME/korvane-server/)\n"
           "  --page DIR            the folder of korvane.html, served at /\n"
           "  --workers N           threads verifying games (one a core)\n"
           "  --queue N             games waiting for a worker before 503 (16 a worker)\n"
           "  --connections N       requests served at once, once they have arrived whole (room\n"
           "                        for every game checked or waiting, and 64 more); 16 times as\n"
           "                        many connections may wait for their requests\n"
           "  --per-address N       connections one address may hold at once, 0 for no limit (16)\n"
           "  --per-minute N        games one address may send a minute, 0 for no limit (10)\n"
           "  --header-seconds N    a request whose headers take longer is cut off (3)\n"
           "  --request-seconds N   a request whose body takes longer is cut off (10)\n"
           "  --answer-seconds N    a client that takes longer to read an answer is cut off (60)\n"
           "  --help                this text\n"
           "  --version             the server's name and version\n";
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error)
{
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (option == "--version") {
            options.version = true;
            continue;
        }
        struct Numeric {
            const char* name;
            int* target;
            int low, high;
        };
        const Numeric numerics[] = {
            {"--workers", &options.workers, 0, 1024},
            {"--queue", &options.queue, 0, 1 << 20},
            {"--connections", &options.connections, 1, 4096},
            {"--per-address", &options.perAddress, 0, 4096},
            {"--per-minute", &options.perMinute, 0, 1 << 30},
            {"--header-seconds", &options.headerSeconds, 1, 3600},
            {"--request-seconds", &options.requestSeconds, 1, 3600},
            {"--answer-seconds", &options.answerSeconds, 1, 3600},
        };
        // An option the server does not have is named so, even as the line's last word.
        bool known = option == "--listen" || option == "--database" || option == "--page";
        for (const Numeric& n : numerics)
            known = known || option == n.name;
        if (!known) {
            error = "unknown option '" + option + "'";
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            error = option + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        bool numeric = false;
        for (const Numeric& n : numerics) {
            if (option != n.name)
                continue;
            numeric = true;
            const auto parsed = number(value, n.low, n.high);
            if (!parsed) {
                error = option + ": expected a number from " + std::to_string(n.low) + " to " +
                        std::to_string(n.high) + ", got '" + value + "'";
                return std::nullopt;
            }
            *n.target = *parsed;
        }
        if (numeric)
            continue;
        if (option == "--listen") {
            if (!readListen(value, options)) {
                error = "--listen: expected HOST:PORT, got '" + value + "'";
                return std::nullopt;
            }
        } else if (option == "--database") {
            if (value.rfind("postgresql://", 0) != 0 && value.rfind("postgres://", 0) != 0) {
                error = "--database: expected a postgresql:// URL";
                return std::nullopt;
            }
            options.database = value;
        } else {
            options.pageDir = value;
        }
    }
    return options;
}

Options withDefaults(Options options, int cores)
{
    if (options.workers == 0)
        options.workers = std::max(1, cores);
    if (options.queue == 0)
        options.queue = 16 * options.workers;
    // A game being sent holds its connection until its verdict, so the slots leave room beyond every
    // game that can be checked or waiting: a full queue never stops the table from being read.
    if (options.connections == 0)
        options.connections = std::min(4096, options.workers + options.queue + 64);
    return options;
}

} // namespace server
