/*
 * Turns the text of a replay script into a list of commands plus the seed, initials and settings
 * that must come ahead of them. parse goes line by line: it cuts comments, splits the rest into
 * words, takes the three header lines itself and checks other lines against a syntax table before
 * reading their arguments. The first bad line ends the work with an otherwise emptied result
 * carrying the message and line number. keyCode and keyName are a pair, so a key written by the
 * recorder is read back here as the same code.
 */
#include "script.h"

#include "qnamespace.h"

#include <cctype>
#include <cstdio>

namespace script {

namespace {

// The cast to unsigned char matters: where char is signed, bytes from 0x80 up would reach isspace
// as negative values, which is undefined.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// The words are views into `s`, not copies. parse relies on this when it works out from a word's
// address where a setting's value begins in its line.
std::vector<std::string_view> splitWords(std::string_view s)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        if (i > start)
            words.push_back(s.substr(start, i - start));
    }
    return words;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Takes the digits without their 0x. Checking the limit after each digit stops a long text before
// the value can overflow, as in parseNumber.
std::optional<long long> parseHex(std::string_view text, long long max)
{
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
        if (value > max)
            return std::nullopt;
    }
    return value;
}

struct NamedKey {
    const char* name;
    int code;
};

// Searched before any number is tried, when reading and when writing. Reading ignores case, so
// "escape" works too, while keyName gives the spelling used here.
constexpr NamedKey namedKeys[] = {
    {"Escape", Qt::Key_Escape}, {"Space", Qt::Key_Space}, {"Enter", Qt::Key_Enter},
    {"Return", Qt::Key_Return}, {"Left", Qt::Key_Left},   {"Right", Qt::Key_Right},
    {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},   {"M", Qt::Key_M},
    {"P", Qt::Key_P},           {"Pause", Qt::Key_Pause}, {"F1", Qt::Key_F1},
    {"F11", Qt::Key_F11},
};

// `initials` spells a blank as an underscore.
std::optional<std::string> parseInitials(std::string_view text)
{
    // The length is checked first, so a result is never empty; parse counts on that to notice a
    // second 'initials' line. "A_1" becomes "A 1"; small letters are refused.
    if (text.empty() || text.size() > maxInitials)
        return std::nullopt;
    std::string initials;
    for (char c : text) {
        if (c == '_')
            initials += ' ';
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            initials += c;
        else
            return std::nullopt;
    }
    return initials;
}

} // namespace

// Makes script text fit for a one-line message. The limit counts characters of the input, not of
// the output, so a tab, shown as \x09, counts as one. The dots appear only when something was
// really cut: a text of exactly maxQuoted characters is shown whole.
std::string quoted(std::string_view text)
{
    std::string out = "'";
    size_t shown = 0;
    for (char c : text) {
        if (shown == maxQuoted) {
            out += "'...";
            return out;
        }
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
        ++shown;
    }
    return out + "'";
}

// Plain digits only: a sign, a blank or an empty text is refused, while leading zeros pass. The
// limit is checked after each digit, so the value never grows far past it: with a max of 255,
// "256" fails at 25 * 10 + 6, and a hundred digits cannot overflow.
std::optional<long long> parseNumber(std::string_view text, long long max)
{
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > max)
            return std::nullopt;
    }
    return value;
}

// A name wins, then hexadecimal after 0x, then decimal: "0x1b" and "27" both give 27. Zero is
// refused in either form.
std::optional<int> keyCode(std::string_view name)
{
    for (const NamedKey& k : namedKeys) {
        if (equalNoCase(name, k.name))
            return k.code;
    }
    std::optional<long long> code;
    // A bare "0x" is too short for this branch and goes to parseNumber, which refuses it at the x.
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X'))
        code = parseHex(name.substr(2), maxKeyCode);
    else
        code = parseNumber(name, maxKeyCode);
    if (!code || *code == 0)
        return std::nullopt;
    return static_cast<int>(*code);
}

// The reverse of keyCode for codes from 1 to maxKeyCode, a range the recorder checks before it
// calls. A code without a name is written in hexadecimal: 65 becomes "0x41", which keyCode reads
// as 65 again.
std::string keyName(int code)
{
    for (const NamedKey& k : namedKeys) {
        if (k.code == code)
            return k.name;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
    return hex;
}

Result parse(std::string_view text)
{
    struct Syntax {
        const char* name;
        Kind kind;
        int arguments; // -1: the rest of the line, which must not be empty
    };
    static constexpr Syntax syntax[] = {
        {"wait", Kind::Wait, 1},          {"key", Kind::Key, 1},         {"press", Kind::Press, 2},
        {"release", Kind::Release, 2},    {"resize", Kind::Resize, 2},   {"hide", Kind::Hide, 0},
        {"show", Kind::Show, 0},          {"grab", Kind::Grab, -1},      {"close", Kind::Close, 0},
        {"grabview", Kind::GrabView, -1}, {"viewkey", Kind::ViewKey, 1},
    };

    Result result;
    long long totalWait = 0;
    int lineNumber = 0;
    size_t pos = 0;
    // Everything read so far is dropped, so a caller never gets half a script. The line number is
    // captured by reference and is therefore that of the line being read.
    auto failAt = [&](std::string message) {
        result.commands.clear();
        result.hasSeed = false;
        result.seed = 0;
        result.settings.clear();
        result.initials.clear();
        result.errorLine = lineNumber;
        result.error = std::move(message);
        return result;
    };

    // The test is <= so that a last line without a newline and an empty text end the same way:
    // `pos` becomes size + 1. For "hide\n" it goes from 0 to 5, reads one empty line there, then
    // stops at 6.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;

        // A # starts a comment anywhere in a line, even inside a value or file name, which is why
        // the recorder leaves out settings that contain one.
        if (auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        // This also removes the carriage return of a line ending in CR LF. What is left after the
        // empty check has at least one word, so words[0] exists.
        line = trim(line);
        if (line.empty())
            continue;

        std::vector<std::string_view> words = splitWords(line);
        // Only an earlier seed or a command is in the way here; settings and initials may stand
        // before the seed.
        if (words[0] == "seed") {
            // Seeding later would start the random numbers anew in the middle of a game.
            if (result.hasSeed || !result.commands.empty())
                return failAt("'seed' must come once, before every other command");
            if (words.size() != 2)
                return failAt(words.size() < 2 ? "'seed' needs 1 argument"
                                               : "'seed': unexpected " + quoted(words[2]));
            auto seed = parseNumber(words[1], maxSeed);
            if (!seed)
                return failAt("'seed': expected a number from 0 to 4294967295, got " + quoted(words[1]));
            result.hasSeed = true;
            result.seed = static_cast<unsigned>(*seed);
            continue;
        }
        if (words[0] == "initials") {
            if (!result.initials.empty() || !result.commands.empty())
                return failAt("'initials' must come once, before every other command");
            if (words.size() != 2)
                return failAt(words.size() < 2 ? "'initials' needs 1 argument"
                                               : "'initials': unexpected " + quoted(words[2]));
            auto initials = parseInitials(words[1]);
            if (!initials)
                return failAt("'initials': expected 1 to 3 of A-Z, 0-9 and _, got " + quoted(words[1]));
            result.initials = std::move(*initials);
            continue;
        }
        // Settings may repeat: each line adds an entry, in the order of the script.
        if (words[0] == "setting") {
            // Read when the run begins, before any command plays.
            if (!result.commands.empty())
                return failAt("'setting' must come before every other command");
            if (words.size() < 4)
                return failAt("'setting' needs a name, a group and a key");
            Setting setting{std::string(words[1]), std::string(words[2]), std::string(words[3]),
                            words.size() > 4, ""};
            // The value is the rest of the line from the fifth word on, with its inner blanks
            // kept: "setting a b c x  y" gives "x  y". With four words the setting is marked as
            // not present.
            if (setting.present) {
                setting.value = std::string(trim(line.substr(words[4].data() - line.data())));
            }
            result.settings.push_back(std::move(setting));
            continue;
        }
        const Syntax* command = nullptr;
        // Command names must match exactly, unlike key names, where case is ignored.
        for (const Syntax& s : syntax) {
            if (words[0] == s.name)
                command = &s;
        }
        if (!command)
            return failAt("unknown command " + quoted(words[0]));

        std::string name = command->name;
        int given = static_cast<int>(words.size()) - 1;
        // This case has to come first: compared with -1, any number of words would count as too
        // many.
        if (command->arguments == -1) {
            if (given == 0)
                return failAt("'" + name + "' needs a file name");
        } else if (given < command->arguments) {
            return failAt("'" + name + "' needs " + std::to_string(command->arguments) +
                          (command->arguments == 1 ? " argument" : " arguments"));
        } else if (given > command->arguments) {
            // Names the first word too many: for "hide now", which takes no arguments, that is
            // words[1], "now".
            return failAt("'" + name + "': unexpected " + quoted(words[command->arguments + 1]));
        }

        Command c;
        c.kind = command->kind;
        c.line = lineNumber;
        switch (command->kind) {
        case Kind::Wait: {
            auto ms = parseNumber(words[1], maxTotalWait);
            if (!ms)
                return failAt("'wait': expected milliseconds from 0 to " + std::to_string(maxTotalWait) +
                              ", got " + quoted(words[1]));
            // Each wait is within the limit by itself, and the sum is checked at every step, so it
            // never exceeds twice the limit.
            totalWait += *ms;
            if (totalWait > maxTotalWait)
                return failAt("'wait': the waits add up to more than " + std::to_string(maxTotalWait) +
                              " ms");
            c.a = static_cast<int>(*ms);
            break;
        }
        case Kind::Key:
        case Kind::ViewKey: {
            auto code = keyCode(words[1]);
            if (!code)
                return failAt("unknown key " + quoted(words[1]));
            c.a = *code;
            break;
        }
        case Kind::Press:
        case Kind::Release:
        case Kind::Resize: {
            long long max = command->kind == Kind::Resize ? maxScreenSide : maxCoordinate;
            auto a = parseNumber(words[1], max);
            auto b = parseNumber(words[2], max);
            if (!a || !b) {
                // When both numbers are bad, the first one is reported.
                std::string_view bad = a ? words[2] : words[1];
                return failAt("'" + name + "': expected a number from 0 to " + std::to_string(max) +
                              ", got " + quoted(bad));
            }
            c.a = static_cast<int>(*a);
            c.b = static_cast<int>(*b);
            break;
        }
        case Kind::Grab:
        case Kind::GrabView:
            // `line` is already trimmed and starts with the command, so cutting that word leaves
            // the file name, blanks included: "grab my shot.png" gives "my shot.png".
            c.file = std::string(trim(line.substr(words[0].size())));
            break;
        case Kind::Hide:
        case Kind::Show:
        case Kind::Close:
            break;
        }
        result.commands.push_back(std::move(c));
    }
    // A text with no commands, even an empty one, is a success with an empty list.
    return result;
}

} // namespace script
