// Runs every test under one application on the offscreen host, with its settings in a folder of
// its own so that no test touches the user's.
#include "qpeapplication.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    // Not the process number alone: built for the browser every process is number 42, and tests run
    // side by side would store their settings in one another's folder and remove it under them.
    std::random_device random;
    auto home = std::filesystem::temp_directory_path() /
                ("korvane-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(home);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);

    int appArgc = 3;
    char arg0[] = "korvane-test", arg1[] = "-platform", arg2[] = "offscreen";
    char* appArgv[] = {arg0, arg1, arg2, nullptr};
    QPEApplication app(appArgc, appArgv);

    int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
