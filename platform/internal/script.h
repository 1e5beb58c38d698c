#pragma once

// The offscreen host's input script: text in, commands or the first error out. Nothing here touches
// a widget or a file, so the reader can be tested and fuzzed on its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace script {

constexpr long long maxScreenSide = 8192;
constexpr long long maxCoordinate = 8192;
// The sum of all waits of one script; a billion milliseconds is eleven days of play.
constexpr long long maxTotalWait = 1000000000;

enum class Kind { Wait, Key, Press, Release, Resize, Hide, Show, Grab, Close };

struct Command {
    Kind kind = Kind::Close;
    int line = 0;
    int a = 0;        // wait: ms; key: code; press, release: x; resize: width
    int b = 0;        // press, release: y; resize: height
    std::string file; // grab
};

struct Result {
    std::vector<Command> commands;
    int errorLine = 0; // 0 when the script is good
    std::string error;
    bool ok() const { return errorLine == 0; }
};

Result parse(std::string_view text);

// A key by name (Escape, Space, Enter, Return, Left, Right, Up, Down, M, any case) or by code, hex as
// 0x1004 or decimal; nothing when it is neither.
std::optional<int> keyCode(std::string_view name);

// A whole decimal number from 0 to `max`, no sign, no spaces.
std::optional<long long> parseNumber(std::string_view text, long long max);

} // namespace script
