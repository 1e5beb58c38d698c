#pragma once

#include "qstring.h"

#include <optional>
#include <string>
#include <vector>

// Per-user settings in an INI file: `${XDG_CONFIG_HOME:-$HOME/.config}/<name>.conf` for the user
// domain, the name itself as a path for the file domain. Saved when the object is destroyed, if
// anything was written: every other group, key and comment stays as it was, and the new file is
// written beside the old one and renamed over it.
class Config {
public:
    enum Domain { File = 0, User = 1 };

    Config(const QString& name, Domain domain = User);
    Config(const std::string& name, Domain domain = User) : Config(QString(name), domain) {}
    Config(const char* name, Domain domain = User) : Config(QString(name), domain) {}
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    void setGroup(const QString& group);
    // The value of `key` when it is a whole decimal number, else `defaultValue`.
    int readNumEntry(const QString& key, int defaultValue = 0) const;
    QString readEntry(const QString& key, const QString& defaultValue = QString::null) const;
    void writeEntry(const QString& key, bool value);
    void writeEntry(const QString& key, int value);
    void writeEntry(const QString& key, const QString& value);

    // Where the settings live; empty when no folder could be found.
    const std::string& path() const { return path_; }
    // Saves now; false when the file could not be written: the old one is then untouched, and one
    // line on standard error names the changes that were not kept.
    bool write();

    static std::string userPath(const std::string& name);

private:
    struct Line {
        std::string text;  // the line as read, for lines kept as they were
        std::string group; // the group it belongs to
        std::string key;   // empty for comments, blank lines and group headers
        std::string value;
        bool header = false; // a "[group]" line
        bool crlf = false;   // ended in "\r\n"
    };
    const Line* find(const std::string& key) const;
    // The value of `key` in the current group as the program should see it: a replay may put the
    // recorded run's value in place of the stored one.
    std::optional<std::string> value(const std::string& key) const;
    void load();
    void store(const std::string& key, std::string value);
    std::string serialize() const;
    bool save(std::string& why);
    // A change waiting for the next save, as "group/key=value" for the line that says it was lost.
    void noteUnsaved(const std::string& key, const std::string& value);

    std::string name_;
    bool user_;
    std::string path_;
    std::string group_;
    std::vector<Line> lines_;
    bool dirty_ = false;
    std::vector<std::string> unsaved_;
    // Why the file that exists could not be read as text, which means never replacing it; empty
    // when it was read or is absent.
    std::string unreadable_;
    bool finalNewline_ = true;
    // The host plays a replay that brings its own settings: the file is neither read nor written.
    bool sealed_ = false;
};
