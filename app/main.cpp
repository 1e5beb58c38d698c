#include "board.h"
#include "gamekeeper.h"
#include "gamestore.h"
#include "gamewidget.h"
#include "korvane.h"
#include "qpeapplication.h"
#include "random.h"
#include "scoreslist.h"
#include "snapshot.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int statusBadUsage = 2;

std::vector<games::Game> keptBest()
{
    games::Store store(games::defaultFolder(), headlessVerifier());
    return games::bestGames(store.load());
}

// http://HOST[:PORT][/PATH], HOST a name, an IPv4 address or an IPv6 one in brackets, PORT 1 to
// 65535: a board's address that a mistyped one (no host, a port that is not one) is not taken for.
bool isBoardAddress(const std::string& url)
{
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0)
        return false;
    const size_t slash = url.find('/', scheme.size());
    const std::string authority =
        url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
    if (authority.empty() || authority.find_first_of("?#@ \t\r\n") != std::string::npos)
        return false;
    size_t hostEnd = authority.front() == '[' ? authority.find(']') : authority.find(':');
    if (authority.front() == '[' && hostEnd++ == std::string::npos)
        return false;
    if (hostEnd == std::string::npos || hostEnd == authority.size())
        return hostEnd != 0;
    const std::string port = authority.substr(hostEnd + 1);
    if (hostEnd == 0 || authority[hostEnd] != ':' || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::stoi(port);
    return number >= 1 && number <= 65535;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication::describeProgramOption("-scores", nullptr, "print the best games kept here and end");
    QApplication::describeProgramOption("-watch", "RANK|FILE", "watch a kept game in a window");
    QApplication::describeProgramOption("-board", "URL", "send new best games to the world's table at URL");
    // The best games' own options are answered here, before the application reads the rest: -scores
    // prints the table and ends, -watch turns into the script of the game it names, in a window.
    std::vector<std::string> args(argv, argv + argc);
    bool watching = false, platformGiven = false, scores = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-platform")
            platformGiven = true;
        // The board for this run only, taken out before the application reads the rest.
        if (args[i] == "-board") {
            if (i + 1 >= args.size() || !isBoardAddress(args[i + 1])) {
                std::fprintf(stderr, "korvane: -board needs an address such as http://127.0.0.1:8080\n");
                return statusBadUsage;
            }
            board::setRunUrl(args[i + 1]);
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            --i;
            continue;
        }
        if (args[i] == "-scores") {
            scores = true;
            args.erase(args.begin() + static_cast<long>(i));
            --i;
            continue;
        }
        if (args[i] == "-watch") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                std::fprintf(stderr, "korvane: -watch needs a rank or a file\n");
                return statusBadUsage;
            }
            std::string error;
            auto file = games::watchedFile(args[i + 1], keptBest(), games::defaultFolder(), error);
            if (!file) {
                std::fprintf(stderr, "korvane: -watch: %s\n", error.c_str());
                return statusBadUsage;
            }
            args[i] = "-script";
            args[i + 1] = *file;
            watching = true;
        }
    }
    // A script alone plays offscreen; a game to watch is shown.
    if (watching && !platformGiven) {
        args.insert(args.begin() + 1, "sdl");
        args.insert(args.begin() + 1, "-platform");
    }
    std::vector<char*> pointers;
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    int count = static_cast<int>(args.size());
    // The table is printed only for a command line that is right as a whole: a mistyped option
    // beside -scores says so instead of being passed over.
    if (scores) {
        QApplication::checkCommandLine(count, pointers.data());
        std::fputs(games::formatScores(keptBest(), games::defaultFolder()).c_str(), stdout);
        return 0;
    }

    // Takes the host's options out of argv; the game has none of its own.
    QPEApplication app(count, pointers.data(), QPEApplication::GuiClient);
    app.setSeeder(korvane::seedRandom);
    // A run is the main window with the game in it. The application ends a run by destroying the
    // window, and the game widget stores the handedness as it goes, while the application object
    // still exists.
    app.setRun(makeMainWindow);
    app.setOverlayText(drawOverlayText);
    // A game watched from the table returns to the table.
    app.setWatchEnded([] {
        if (auto* window = dynamic_cast<Korvane*>(qApp->mainWidget()))
            window->openBestGames();
    });
#ifdef KORVANE_SAVE_STATES
    // A host that keeps save states needs the random generator's state, which the C library's
    // rand() keeps out of reach: the game draws from our own copy of it, the same numbers from the
    // same seed.
    korvane::OwnRandom random;
    app.setSnapshot(gameSnapshot());
#endif
    // The hand decides which arrow fires; the controls card names it, a libretro pad's B bombs with it.
    app.setLefthanded([] {
        auto* window = dynamic_cast<Korvane*>(qApp->mainWidget());
        return window && window->gameWidget && window->gameWidget->lefthand;
    });
    return app.exec();
}
