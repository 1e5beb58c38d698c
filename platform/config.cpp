#include "config.h"

#include "host.h"
#include "program.h"
#include "qapplication.h"
#include "safe_write.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Settings files are a few lines; anything larger is not ours and is left alone.
constexpr off_t maxFileBytes = 1 << 20;

std::string trimmed(const std::string& s)
{
    size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

// A key or group name that would not read back as written (or would split the line) is refused.
bool usableName(const std::string& s, bool isGroup)
{
    if (s.find_first_of("\r\n") != std::string::npos || trimmed(s) != s)
        return false;
    if (isGroup)
        return s.find(']') == std::string::npos;
    return !s.empty() && s.find('=') == std::string::npos && s[0] != '[' && s[0] != '#' && s[0] != ';';
}

bool absolute(const char* dir)
{
    return dir && dir[0] == '/';
}

} // namespace

Config::Config(const QString& name, Domain domain)
    : name_(name.bytes()), user_(domain == User),
      path_(domain == User ? userPath(name.bytes()) : name.bytes())
{
    const Host* host = qApp ? qApp->host() : nullptr;
    sealed_ = user_ && host && !host->usesStoredSettings();
    if (!sealed_)
        load();
}

Config::~Config()
{
    if (dirty_ && !sealed_)
        write();
}

std::string Config::userPath(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    // A host that keeps the player's files in a folder of its own (a libretro frontend's save folder)
    // names it; the others leave the choice to the desktop's conventions.
    if (Host* host = qApp ? qApp->host() : nullptr) {
        if (const std::optional<std::string> folder = host->settingsFolder())
            return folder->empty() ? std::string() : *folder + "/" + name + ".conf";
    }
    // An empty or relative XDG_CONFIG_HOME is to be ignored, as if unset.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (absolute(xdg))
        return std::string(xdg) + "/" + name + ".conf";
    const char* home = std::getenv("HOME");
    if (absolute(home))
        return std::string(home) + "/.config/" + name + ".conf";
    return {};
}

void Config::load()
{
    if (path_.empty())
        return;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            unreadable_ = std::strerror(errno);
        return;
    }
    std::string bytes;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxFileBytes;
    if (!ok)
        unreadable_ = S_ISREG(st.st_mode) ? "it is over 1 MB" : "it is not a regular file";
    if (ok) {
        // Read to the end rather than trusting the size: the file may grow while we read.
        char chunk[8192];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                unreadable_ = std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0)
                break;
            bytes.append(chunk, static_cast<size_t>(n));
            if (bytes.size() > static_cast<size_t>(maxFileBytes)) {
                unreadable_ = "it is over 1 MB";
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    // A NUL byte means this is not a text file, whatever its name says.
    if (ok && bytes.find('\0') != std::string::npos)
        unreadable_ = "it holds a NUL byte, so it is not text";
    if (!unreadable_.empty())
        return;

    finalNewline_ = bytes.empty() || bytes.back() == '\n';
    std::string group;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        Line line;
        line.text = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.crlf = true;
        }
        std::string t = trimmed(line.text);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            group = trimmed(t.substr(1, t.size() - 2));
            line.header = true;
        } else if (!t.empty() && t[0] != '#' && t[0] != ';') {
            size_t eq = t.find('=');
            if (eq != std::string::npos && eq > 0) {
                line.key = trimmed(t.substr(0, eq));
                line.value = trimmed(t.substr(eq + 1));
            }
        }
        line.group = group;
        lines_.push_back(std::move(line));
    }
}

void Config::setGroup(const QString& group)
{
    group_ = group.bytes();
}

const Config::Line* Config::find(const std::string& key) const
{
    for (const Line& line : lines_)
        if (!line.header && !line.key.empty() && line.group == group_ && line.key == key)
            return &line;
    return nullptr;
}

std::optional<std::string> Config::value(const std::string& key) const
{
    std::optional<std::string> v;
    if (const Line* line = find(key))
        v = line->value;
    if (Host* host = user_ && qApp ? qApp->host() : nullptr)
        host->settingRead(name_, group_, key, v);
    return v;
}

QString Config::readEntry(const QString& key, const QString& defaultValue) const
{
    const std::optional<std::string> v = value(key.bytes());
    return v ? QString(*v) : defaultValue;
}

int Config::readNumEntry(const QString& key, int defaultValue) const
{
    const std::optional<std::string> found = value(key.bytes());
    if (!found)
        return defaultValue;
    const std::string v = trimmed(*found); // a replay's value may come with spaces
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        negative = v[i++] == '-';
    if (i == v.size())
        return defaultValue;
    long long n = 0;
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9')
            return defaultValue;
        n = n * 10 + (v[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1)
            return defaultValue;
    }
    if (negative)
        n = -n;
    if (n > INT_MAX || n < INT_MIN)
        return defaultValue;
    return static_cast<int>(n);
}

void Config::writeEntry(const QString& key, bool value)
{
    store(key.bytes(), value ? "1" : "0");
}

void Config::writeEntry(const QString& key, int value)
{
    store(key.bytes(), std::to_string(value));
}

void Config::writeEntry(const QString& key, const QString& value)
{
    std::string v = value.bytes();
    // One value, one line: breaks inside it would turn into keys of their own.
    for (char& c : v)
        if (c == '\n' || c == '\r')
            c = ' ';
    store(key.bytes(), trimmed(v));
}

void Config::store(const std::string& key, std::string value)
{
    if (!usableName(key, false) || !usableName(group_, true))
        return;
    if (Host* host = user_ && qApp ? qApp->host() : nullptr;
        host && host->keepSettingForRun(name_, group_, key, value))
        return;
    for (Line& line : lines_) {
        if (!line.header && line.group == group_ && line.key == key) {
            if (line.value != value) {
                line.value = value;
                line.text = key + "=" + value;
                noteUnsaved(key, line.value);
            }
            return;
        }
    }

    // New key: at the end of the group's first section, before the blank lines that part it from
    // the next; a group not yet in the file gets a header at the end.
    bool crlf = !lines_.empty() && lines_.front().crlf;
    Line entry;
    entry.text = key + "=" + value;
    entry.group = group_;
    entry.key = key;
    entry.value = std::move(value);
    entry.crlf = crlf;
    noteUnsaved(key, entry.value);

    size_t sectionStart = std::string::npos;
    if (group_.empty()) {
        sectionStart = 0;
    } else {
        for (size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].header && lines_[i].group == group_) {
                sectionStart = i + 1;
                break;
            }
    }
    if (sectionStart != std::string::npos) {
        size_t end = sectionStart;
        while (end < lines_.size() && !lines_[end].header)
            ++end;
        size_t insertAt = end;
        while (insertAt > sectionStart && trimmed(lines_[insertAt - 1].text).empty())
            --insertAt;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
    } else {
        if (!lines_.empty() && !trimmed(lines_.back().text).empty()) {
            Line blank;
            blank.group = lines_.back().group;
            blank.crlf = crlf;
            lines_.push_back(std::move(blank));
        }
        Line header;
        header.text = "[" + group_ + "]";
        header.group = group_;
        header.header = true;
        header.crlf = crlf;
        lines_.push_back(std::move(header));
        lines_.push_back(std::move(entry));
    }
    // The file's last line had no newline; the lines after it now need one between them.
    finalNewline_ = finalNewline_ || lines_.back().key == key;
}

void Config::noteUnsaved(const std::string& key, const std::string& value)
{
    dirty_ = true;
    const std::string change = (group_.empty() ? "" : group_ + "/") + key + "=";
    for (std::string& c : unsaved_) {
        if (c.compare(0, change.size(), change) == 0) {
            c = change + value;
            return;
        }
    }
    unsaved_.push_back(change + value);
}

std::string Config::serialize() const
{
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i].text;
        if (i + 1 < lines_.size() || finalNewline_)
            out += lines_[i].crlf ? "\r\n" : "\n";
    }
    return out;
}

bool Config::write()
{
    // A replay that brings its own settings is played without the stored ones.
    if (sealed_)
        return false;
    std::string why;
    if (path_.empty())
        why = "no settings folder: neither XDG_CONFIG_HOME nor HOME is an absolute path";
    else if (!unreadable_.empty())
        why = "could not be read (" + unreadable_ + "), so it stays as it is";
    if (!why.empty() || !save(why)) {
        // Said once, when the change is dropped: the player should know a choice did not last.
        std::string lost;
        for (const std::string& change : unsaved_)
            lost += (lost.empty() ? "" : ", ") + change;
        std::fprintf(stderr, "%s%s: %s; not kept: %s\n", program::prefix().c_str(),
                     path_.empty() ? name_.c_str() : path_.c_str(), why.c_str(), lost.c_str());
        unsaved_.clear();
        dirty_ = false;
        return false;
    }
    unsaved_.clear();
    dirty_ = false;
    return true;
}

bool Config::save(std::string& why)
{
    // The folder may not exist yet on a fresh account; the file's own link is followed by the writer.
    std::string target;
    safe::Options options;
    options.followLink = true;
    // A save killed before its rename leaves its temporary file; an hour on, it is nobody's.
    options.staleSeconds = 3600;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty() && !std::filesystem::is_symlink(std::filesystem::symlink_status(path_, error)))
        std::filesystem::create_directories(folder, error);
    if (error) {
        why = "cannot make its folder: " + error.message();
        return false;
    }
    return safe::writeFile(path_, serialize(), why, options);
}
