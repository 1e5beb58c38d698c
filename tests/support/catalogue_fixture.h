#pragma once

// Catalogues compiled with msgfmt into a folder of the test's own, which the lookup is pointed at;
// the variables that choose the language are unset for the test and restored after it, and the
// lookup forgets what it read.
#include "translation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

class CatalogueFolder : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        dir = std::filesystem::temp_directory_path() /
              ("korvane-catalogues-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        translation::setLocaleDir(dir.string());
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        translation::reset();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path catalogue(const std::string& lang) const
    {
        return dir / lang / "LC_MESSAGES" / "korvane.mo";
    }
    // The catalogue of `lang` from the text of a .po file; the lookup reads it afresh.
    void compile(const std::string& lang, const std::string& po)
    {
        std::filesystem::create_directories(catalogue(lang).parent_path());
        const std::filesystem::path source = dir / (lang + ".po");
        std::ofstream(source, std::ios::binary) << po;
        const std::string command =
            "msgfmt -o '" + catalogue(lang).string() + "' '" + source.string() + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        translation::setLocaleDir(dir.string());
    }

    std::filesystem::path dir;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
