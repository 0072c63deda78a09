#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/startup/settings_home.h"

namespace test_support {

namespace fs = std::filesystem;

SettingsHome::SettingsHome() {
    ::setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
}

SettingsHome::~SettingsHome() {
    ::unsetenv("XDG_CONFIG_HOME");
}

fs::path SettingsHome::SettingsFolder() const {
    return dir_.Path();
}

struct UnreadableFile::Hold {};

UnreadableFile::UnreadableFile(const std::string& path) {
    // Root reads any file of its own; a write-only kernel setting refuses even root.
    if (::geteuid() == 0) {
        fs::create_symlink("/proc/sys/vm/compact_memory", path);
    } else {
        std::ofstream(path, std::ios::binary) << "Langue=1;\n\r";
        fs::permissions(path, fs::perms::none);
    }
}

UnreadableFile::~UnreadableFile() = default;

}  // namespace test_support
