/*
 * Points XDG_CONFIG_HOME at a temporary folder, takes the settings path, then puts back the
 * variable's earlier value, or unsets it if it was unset, before any check. Because of that order,
 * a failing check cannot leave the variable changed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "reading/settings_file.h"
#include "tests/support/temp_dir.h"

namespace {

std::string FileContent(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SettingsFilePath, NamesTheFileInTheConfigurationDirectory) {
    const test_support::TempDir dir("settings_path");
    const std::string configHome = (dir.Path() / "config").string();
    std::optional<std::string> oldXdg;
    if (const char* old = ::getenv("XDG_CONFIG_HOME")) {
        oldXdg = old;
    }
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    const std::string path = settings::SettingsFilePath();
    if (oldXdg) {
        ::setenv("XDG_CONFIG_HOME", oldXdg->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }

    // The returned path joins the file name with a backslash, yet the file is then read under '/':
    // the writer and reader are expected to reach the same file all the same.
    EXPECT_EQ(path, configHome + "\\TalvinoV1.CFG");
    settings::WriteLanguageRecord(path, 1);
    EXPECT_EQ(FileContent(configHome + "/TalvinoV1.CFG"), "Langue=1;\n\r");
    EXPECT_EQ(settings::ReadLanguage(path), 1);
}

}  // namespace
