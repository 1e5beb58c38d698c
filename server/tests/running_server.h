#pragma once

// The real korvane-server started by a test on loopback, in folders of its own, and replays to send it.
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace servertest {

// A temporary folder that an unprivileged server may write (as root the server runs as `nobody`).
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class RunningServer {
public:
    // `binary` started with `args` and --listen 127.0.0.1:0, its data under `data`; waits until it
    // listens. As root it is started as `nobody` from a copy of the binary that user may run.
    RunningServer(const std::string& binary, const Folder& data, std::vector<std::string> args = {});
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    int port() const { return port_; }
    // What the server wrote to standard error so far: its log.
    std::string log() const;
    // Stops it as a service manager would (SIGTERM) and waits; its exit status.
    int stop();

private:
    Folder own_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A game started at once and played by a pattern of keys for about `seconds`, then left alone until
// it is lost, with `initials` in its header.
std::string playedGame(unsigned seed, int seconds, const std::string& initials = "ABC");

// The server binary the build made.
std::string serverBinary();

} // namespace servertest
