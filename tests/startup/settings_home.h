#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace test_support {

// A private folder standing in for the user's configuration folder while the object lives: the
// environment variable the system's settings path starts from names it.
class SettingsHome {
  public:
    SettingsHome();
    ~SettingsHome();
    SettingsHome(const SettingsHome&) = delete;
    SettingsHome& operator=(const SettingsHome&) = delete;

    // The folder the program's settings file goes into.
    std::filesystem::path SettingsFolder() const;

  private:
    TempDir dir_{"startup"};
};

// Leaves a file at path that the program cannot open for reading while the object lives.
class UnreadableFile {
  public:
    explicit UnreadableFile(const std::string& path);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

  private:
    struct Hold;
    std::unique_ptr<Hold> hold_;
};

}  // namespace test_support
