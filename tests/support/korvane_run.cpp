/*
 * Writes a script to disk, forks, and turns the child into the program with its own variables,
 * working folder and error stream. The parent waits for the child to end before it reads the error
 * file, so the text is complete. Both files lie in the caller's folder, and the helpers for
 * reading and writing them serve tests directly as well.
 */
#include "korvane_run.h"

#include "paths.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace korvanerun {

TempDir::TempDir()
{
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("korvane-run-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir()
{
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    // The stream closes on return, so runScript() has its script written out before it forks.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

Run runScript(const std::filesystem::path& dir, const std::string& script,
              const std::vector<std::pair<std::string, std::string>>& env,
              const std::vector<std::string>& extra)
{
    const std::filesystem::path scriptPath = dir / "input.script";
    const std::filesystem::path errorsPath = dir / "stderr.txt";
    writeFile(scriptPath, script);

    std::vector<std::string> args = testpaths::command(testpaths::binary());
    args.insert(args.end(), {"-platform", "offscreen", "-script", scriptPath.string()});
    args.insert(args.end(), extra.begin(), extra.end());

    Run run;
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe work would be strictly right here, but the test process is single
        // threaded at this point, so setenv and the allocations below are safe enough.
        for (const auto& [name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        // From here relative paths resolve inside dir, so dir must be absolute for the script and
        // error paths built from it to hold.
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errors >= 0)
            dup2(errors, 2);
        std::vector<char*> argv;
        // These pointers borrow the strings in args, which must stay unchanged until execv has
        // read them.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; the parent then reports status 127.
        _exit(127);
    }
    int status = 0;
    // A failed fork or a child ended by a signal leaves the status at -1.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.errors = readFile(errorsPath);
    return run;
}

QPixmap loadFrame(const std::filesystem::path& path)
{
    const std::string bytes = readFile(path);
    QPixmap frame;
    frame.loadFromData(reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned>(bytes.size()));
    return frame;
}

} // namespace korvanerun
