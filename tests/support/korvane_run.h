#pragma once

// Runs the real program on the offscreen host with a script, in an environment of the test's
// choosing, and reads back what it left behind.
#include "qpixmap.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korvanerun {

struct Run {
    int status = -1;    // the exit status, or -1 when the program did not exit normally
    std::string errors; // what it wrote to standard error
};

// A fresh folder under the system's temporary one, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// `korvane -platform offscreen -script <script written to a file in dir> extra...`, run in dir with
// the given variables set (an empty value unsets one). The other variables are inherited.
Run runScript(const std::filesystem::path& dir, const std::string& script,
              const std::vector<std::pair<std::string, std::string>>& env,
              const std::vector<std::string>& extra = {});

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// A grabbed frame; empty when the file is not a readable PNG.
QPixmap loadFrame(const std::filesystem::path& path);

} // namespace korvanerun
