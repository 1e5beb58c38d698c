#include "script.h"

#include "qnamespace.h"

#include <cctype>

namespace script {

namespace {

constexpr long long maxKeyCode = 0xffff;

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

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

constexpr NamedKey namedKeys[] = {
    {"Escape", Qt::Key_Escape}, {"Space", Qt::Key_Space}, {"Enter", Qt::Key_Enter},
    {"Return", Qt::Key_Return}, {"Left", Qt::Key_Left},   {"Right", Qt::Key_Right},
    {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},   {"M", Qt::Key_M},
};

std::string quoted(std::string_view s)
{
    return "'" + std::string(s) + "'";
}

} // namespace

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

std::optional<int> keyCode(std::string_view name)
{
    for (const NamedKey& k : namedKeys) {
        if (equalNoCase(name, k.name))
            return k.code;
    }
    std::optional<long long> code;
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X'))
        code = parseHex(name.substr(2), maxKeyCode);
    else
        code = parseNumber(name, maxKeyCode);
    if (!code || *code == 0)
        return std::nullopt;
    return static_cast<int>(*code);
}

Result parse(std::string_view text)
{
    struct Syntax {
        const char* name;
        Kind kind;
        int arguments; // -1: the rest of the line, which must not be empty
    };
    static constexpr Syntax syntax[] = {
        {"wait", Kind::Wait, 1},       {"key", Kind::Key, 1},       {"press", Kind::Press, 2},
        {"release", Kind::Release, 2}, {"resize", Kind::Resize, 2}, {"hide", Kind::Hide, 0},
        {"show", Kind::Show, 0},       {"grab", Kind::Grab, -1},    {"close", Kind::Close, 0},
    };

    Result result;
    long long totalWait = 0;
    int lineNumber = 0;
    size_t pos = 0;
    auto failAt = [&](std::string message) {
        result.commands.clear();
        result.errorLine = lineNumber;
        result.error = std::move(message);
        return result;
    };

    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;

        if (auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trim(line);
        if (line.empty())
            continue;

        std::vector<std::string_view> words = splitWords(line);
        const Syntax* command = nullptr;
        for (const Syntax& s : syntax) {
            if (words[0] == s.name)
                command = &s;
        }
        if (!command)
            return failAt("unknown command " + quoted(words[0]));

        std::string name = command->name;
        int given = static_cast<int>(words.size()) - 1;
        if (command->arguments == -1) {
            if (given == 0)
                return failAt("'" + name + "' needs a file name");
        } else if (given < command->arguments) {
            return failAt("'" + name + "' needs " + std::to_string(command->arguments) +
                          (command->arguments == 1 ? " argument" : " arguments"));
        } else if (given > command->arguments) {
            return failAt("'" + name + "': unexpected " + quoted(words[command->arguments + 1]));
        }

        Command c;
        c.kind = command->kind;
        c.line = lineNumber;
        switch (command->kind) {
        case Kind::Wait: {
            auto ms = parseNumber(words[1], maxTotalWait);
            if (!ms)
                return failAt("'wait': expected milliseconds from 0 to 1000000000, got " + quoted(words[1]));
            totalWait += *ms;
            if (totalWait > maxTotalWait)
                return failAt("'wait': the waits add up to more than 1000000000 ms");
            c.a = static_cast<int>(*ms);
            break;
        }
        case Kind::Key: {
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
                std::string_view bad = a ? words[2] : words[1];
                return failAt("'" + name + "': expected a number from 0 to " + std::to_string(max) +
                              ", got " + quoted(bad));
            }
            c.a = static_cast<int>(*a);
            c.b = static_cast<int>(*b);
            break;
        }
        case Kind::Grab:
            c.file = std::string(trim(line.substr(4)));
            break;
        case Kind::Hide:
        case Kind::Show:
        case Kind::Close:
            break;
        }
        result.commands.push_back(std::move(c));
    }
    return result;
}

} // namespace script
