// korvane-server: a table of the best games that replays every game it is sent and ranks only the
// score the replay really reaches.
#include "http.h"
#include "options.h"
#include "service.h"
#include "storage.h"
#include "workers.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// $XDG_DATA_HOME/korvane-server/scores.sqlite, else under ~/.local/share; empty when neither is set.
std::string defaultDatabase()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/korvane-server/scores.sqlite";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share/korvane-server/scores.sqlite";
    return {};
}

[[noreturn]] void fail(int status, const std::string& message)
{
    std::fprintf(stderr, "korvane-server: %s\n", message.c_str());
    std::exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<server::Options> parsed =
        server::parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed)
        fail(2, error + "\n" + server::usage());
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const server::Options options = server::withDefaults(*parsed, cores);
    if (options.help) {
        std::fputs(server::usage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("korvane-server %s\n", KORVANE_VERSION);
        return 0;
    }
    // A mistyped folder would otherwise start a server whose page is a 404, found only in a browser.
    struct stat page {};
    if (!options.pageDir.empty() &&
        (stat((options.pageDir + "/korvane.html").c_str(), &page) != 0 || !S_ISREG(page.st_mode)))
        fail(2, "--page: there is no korvane.html in '" + options.pageDir + "'");
    // Whatever it is sent, it is sent by strangers: it shall hold no more rights than a user has.
    if (geteuid() == 0)
        fail(1, "will not run as root: start it as an ordinary user (see the README's systemd unit)");

    std::unique_ptr<server::Storage> storage;
    if (options.database.empty()) {
        const std::string path = defaultDatabase();
        if (path.empty())
            fail(1, "no folder for the database: set XDG_DATA_HOME or HOME, or give --database");
        storage = server::openSqlite(path, error);
    } else {
        storage = server::openPostgres(options.database, error);
    }
    if (!storage)
        fail(1, error);

    // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread blocks them.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    server::Workers workers(options.workers, options.queue);
    server::Service service(*storage, workers, options.perMinute);
    server::Http http(service, options);
    if (!http.bind(error))
        fail(1, error);

    std::thread watcher([&] {
        int signal = 0;
        sigwait(&stopping, &signal);
        http.stop();
    });
    std::printf("korvane-server: listening on http://%s:%d/\n",
                options.host.find(':') != std::string::npos ? ("[" + options.host + "]").c_str()
                                                            : options.host.c_str(),
                http.port());
    std::fflush(stdout);
    http.run();
    // Stopped by a signal, or the listener failed: either way wake the watcher so it can be joined.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    return 0;
}
