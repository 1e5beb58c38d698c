/*
 * Starts a server as a child process for a test and learns its port from what it prints. The
 * constructor forks, points the child's output at a pipe and a log file, and returns once the
 * listening line has arrived. Stopping signals the child and waits for it, and the destructor does
 * the same if the test did not. Temporary folders hold the log and the data and are removed with
 * their objects, so a data folder should outlive the server using it.
 */
#include "running_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace servertest {

Folder::Folder()
{
    // The process id keeps test programs apart, and the random number keeps apart the folders of
    // one program.
    path_ = std::filesystem::temp_directory_path() / ("korvane-server-test-" + std::to_string(getpid()) +
                                                      "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path_);
    // An unprivileged server writes here, and root's tests read what it wrote.
    chmod(path_.c_str(), 0777);
}

Folder::~Folder()
{
    // The error code form does not throw, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string serverBinary()
{
    return KORVANE_SERVER_BINARY;
}

RunningServer::RunningServer(const std::string& binary, const Folder& data, std::vector<std::string> args)
{
    std::string program = binary;
    const bool root = geteuid() == 0;
    if (root) {
        program = (own_.path() / "korvane-server").string();
        std::filesystem::copy_file(binary, program);
        chmod(program.c_str(), 0755);
    }
    std::vector<std::string> argv;
    // setpriv replaces itself with the server, so pid_ is the server's own and SIGTERM reaches it.
    if (root)
        argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    argv.push_back(program);
    argv.insert(argv.end(), {"--listen", "127.0.0.1:0"});
    argv.insert(argv.end(), args.begin(), args.end());

    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    const std::string errors = (own_.path() / "stderr.txt").string();
    const std::string home = data.path().string();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(err, 2);
        close(out[0]);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        // Reached when execv failed. _exit skips the exit handlers and buffers copied from the
        // test.
        _exit(127);
    }
    // With this end left open here, a child that died would not end the pipe, and the loop would
    // run to its deadline.
    close(out[1]);
    // The first line says where it listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    const size_t colon = line.rfind(':');
    if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
        // The destructor does not run when a constructor throws, so the child is stopped here.
        // Waiting for it first also makes the log complete.
        stop();
        throw std::runtime_error("the server did not start: " + line + log());
    }
    port_ = std::atoi(line.c_str() + colon + 1);
}

RunningServer::~RunningServer()
{
    stop();
}

std::string RunningServer::log() const
{
    std::ifstream in(own_.path() / "stderr.txt");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

int RunningServer::stop()
{
    // A second call, or a failed fork, ends here; kill with -1 would signal every process it may.
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string playedGame(unsigned seed, int seconds, const std::string& initials)
{
    std::string s = "seed " + std::to_string(seed) + "\ninitials " + initials + "\nwait 100\nkey Space\n";
    static const char* const moves[] = {"key Space", "key Left",  "key Space",
                                        "key Right", "key Space", "key Up"};
    // Ten steps of 300 ms make three seconds, so 30 seconds give 100 steps. As 7 % 6 is 1, the
    // moves follow in order from seed % 6: seed 2 starts at index 2, then 3.
    for (int i = 0; i < seconds * 10 / 3; ++i)
        s += std::string(moves[(i * 7 + seed) % 6]) + "\nwait 300\n";
    return s + "wait 600000\n";
}

} // namespace servertest
