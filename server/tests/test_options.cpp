// The server's command line: each mistake is named for what it is, and nothing starts on it.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Options, AMistakenCommandLineIsNamedForWhatIsWrong)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        // An option the server does not have is unknown, wherever it stands on the line.
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus", "x"}, "unknown option '--bogus'"},
        {{"--workers", "2", "--bogus"}, "unknown option '--bogus'"},
        {{"stray"}, "unknown option 'stray'"},
        // One of its own without the value it takes says so.
        {{"--listen"}, "--listen needs a value"},
        {{"--per-minute", "5", "--page"}, "--page needs a value"},
        {{"--listen", "127.0.0.1:99999"}, "--listen: expected HOST:PORT, got '127.0.0.1:99999'"},
        {{"--workers", "-3"}, "--workers: expected a number from 0 to 1024, got '-3'"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(server::parseOptions(c.args, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    const auto options =
        server::parseOptions({"--listen", "0.0.0.0:9000", "--help", "--page", "p", "--version"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->host, "0.0.0.0");
    EXPECT_EQ(options->port, 9000);
    EXPECT_TRUE(options->help);
    EXPECT_TRUE(options->version);
    EXPECT_EQ(options->pageDir, "p");
}
