#pragma once

#include <optional>
#include <string>
#include <vector>

namespace server {

// Everything the command line says, read once at start-up.
struct Options {
    std::string host = "127.0.0.1"; // loopback unless told otherwise
    int port = 8080;
    // Empty: SQLite in $XDG_DATA_HOME/korvane-server/ (~/.local/share/korvane-server/ by default).
    // A postgresql:// URL: that database, which several servers may share.
    std::string database;
    // The folder holding the page (korvane.html and what it loads); empty serves no page.
    std::string pageDir;
    int workers = 0;         // verifying threads; 0: one a core
    int queue = 0;           // games waiting for a worker before 503; 0: 16 a worker
    int connections = 0;     // whole requests served at once; 0: every game checked or waiting, and 64 more
    int perAddress = 16;     // connections one address may hold at once; 0: no limit
    int perMinute = 10;      // games one address may send in a minute; 0: no limit
    int headerSeconds = 3;   // time for a request's first line and headers to arrive
    int requestSeconds = 10; // time for a whole request, its body included, to arrive
    int answerSeconds = 60;  // time for a client to take a whole answer, from its first byte
    bool help = false;
    bool version = false; // print the name and version, and start nothing
};

// `options` with each 0 that means "choose" replaced by the choice for a machine of `cores` cores.
Options withDefaults(Options options, int cores);

// Reads the arguments after the program's name; nothing when they are wrong, with `error` saying why.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

// The options, one line each, for --help.
const char* usage();

} // namespace server
