#pragma once

// The offscreen host's input script: text in, commands or the first error out. Nothing here touches
// a widget or a file, so the reader can be tested and fuzzed on its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace script {

constexpr long long maxScreenSide = 8192;
constexpr long long maxCoordinate = 8192;
// The sum of all waits of one script: four hours, longer than any game with its pauses, and short
// enough that the longest script plays out offscreen, its sound written too, within a minute.
constexpr long long maxTotalWait = 4LL * 60 * 60 * 1000;
// A script larger than this is refused unread: hours of recorded play take a few megabytes.
constexpr std::size_t maxScriptBytes = 16 << 20;
constexpr long long maxSeed = 4294967295;
// Key codes are 16 bits wide in the toolkit; a larger one could not be written back.
constexpr long long maxKeyCode = 0xffff;
// A bad word is quoted up to this many characters in an error, so a huge line stays one line.
constexpr size_t maxQuoted = 80;
// A player's initials as a best-games table shows them.
constexpr size_t maxInitials = 3;

// `grab FILE` writes the game's own frame; `grabview FILE` what the viewer sees, overlays and all,
// turned as the host shows it. `viewkey KEY` is a key pressed by the viewer, which the host's policy
// sees first (P pauses, arrows turn with the picture), where `key KEY` reaches the game as it is.
enum class Kind { Wait, Key, Press, Release, Resize, Hide, Show, Grab, Close, GrabView, ViewKey };

struct Command {
    Kind kind = Kind::Close;
    int line = 0;
    int a = 0;        // wait: ms; key, viewkey: code; press, release: x; resize: width
    int b = 0;        // press, release: y; resize: height
    std::string file; // grab, grabview
};

// A stored setting as a recorded run read it: `present` false when it had none.
struct Setting {
    std::string name; // the settings file's name, as the program gives it
    std::string group;
    std::string key;
    bool present = false;
    std::string value;
};

struct Result {
    std::vector<Command> commands;
    // A `seed N` line, which may only come before every other command: the game's random numbers
    // start from N, unless the command line gives a seed of its own.
    bool hasSeed = false;
    unsigned seed = 0;
    // `setting NAME GROUP KEY [VALUE]` lines, also only before every other command: the run reads
    // these values in place of the ones stored here.
    std::vector<Setting> settings;
    // An `initials XYZ` line, also only before every other command and at most once: the player's
    // initials, each character A-Z, 0-9 or a blank (written `_`, so trailing blanks survive editors
    // and mail). Empty when there is none.
    std::string initials;
    int errorLine = 0; // 0 when the script is good
    std::string error;
    bool ok() const { return errorLine == 0; }
    // What -record writes opens with these lines: such a script is a replay of someone's game, to be
    // watched and trusted with nothing, rather than a stand-in for a person at the keys.
    bool isReplay() const { return hasSeed || !settings.empty() || !initials.empty(); }
};

Result parse(std::string_view text);

// A key by name (Escape, Space, Enter, Return, Left, Right, Up, Down, M, P, Pause, F1, F11, any case)
// or by code, hex as
// 0x1004 or decimal; nothing when it is neither.
std::optional<int> keyCode(std::string_view name);
// How a script names a key: the name the reader knows it by, else its code in hex.
std::string keyName(int code);

// A piece of a script as an error message shows it: in quotes, control bytes and bytes past ASCII
// escaped as \xNN, cut to maxQuoted characters with "..." after it.
std::string quoted(std::string_view text);

// A whole decimal number from 0 to `max`, no sign, no spaces.
std::optional<long long> parseNumber(std::string_view text, long long max);

} // namespace script
