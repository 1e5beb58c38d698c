#pragma once

#include <string>

// Text as Latin-1 bytes, which is all the game's bitmap font can show.
class QString {
public:
    QString() = default;
    QString(const char* text) : isNull_(text == nullptr), bytes_(text ? text : "") {}
    explicit QString(std::string bytes) : isNull_(false), bytes_(std::move(bytes)) {}

    static const QString null;

    const char* latin1() const { return bytes_.c_str(); }
    const std::string& bytes() const { return bytes_; }
    bool isNull() const { return isNull_; }
    bool isEmpty() const { return bytes_.empty(); }
    bool operator==(const QString& o) const { return bytes_ == o.bytes_; }

private:
    bool isNull_ = true;
    std::string bytes_;
};
