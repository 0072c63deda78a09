/*
 * Checks on Windows that the settings path lies in a program folder below %APPDATA%, and that this
 * folder is created when missing. It also checks that a settings file left in the Windows
 * directory hands its language to the new file and is not changed. Each test points APPDATA at a
 * temporary folder whose name holds accented letters. Each test is skipped where the machine
 * already has that Windows-directory file.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/unicode/utf16.h"
#include "reading/settings_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A user folder name with accents: every path below holds one.
constexpr const char* kUserFolder = "Prénom Ñandú";

std::string FileContent(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path FromUtf8(const std::string& path) {
    return fs::path(platform::Utf16FromUtf8(path));
}

// %APPDATA% set to a folder of the test's own while the object lives.
class AppDataFolder {
  public:
    explicit AppDataFolder(const fs::path& folder) {
        // With no buffer, the call returns the size needed including the terminating nul, or 0
        // when the variable is not set. The second call returns the length without the nul, so the
        // resize drops it.
        const DWORD size = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
        if (size > 0) {
            std::wstring old(size, L'\0');
            old.resize(::GetEnvironmentVariableW(L"APPDATA", old.data(), size));
            old_ = old;
        }
        fs::create_directories(folder);
        ::SetEnvironmentVariableW(L"APPDATA", folder.wstring().c_str());
    }
    // Passing nullptr deletes the variable, so an APPDATA that was unset before is unset again.
    ~AppDataFolder() { ::SetEnvironmentVariableW(L"APPDATA", old_ ? old_->c_str() : nullptr); }
    AppDataFolder(const AppDataFolder&) = delete;
    AppDataFolder& operator=(const AppDataFolder&) = delete;

  private:
    std::optional<std::wstring> old_;
};

std::string WindowsDirectory() {
    wchar_t buffer[MAX_PATH + 1] = {};
    // The returned length excludes the terminating nul, so the string holds only the directory.
    const UINT length = ::GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    return platform::Utf8FromUtf16(std::wstring(buffer, length));
}

TEST(SettingsFilePath, LivesInTheApplicationDataFolderCreatedWhenMissing) {
    const test_support::TempDir dir("settings_path");
    const fs::path appData = dir.Path() / FromUtf8(kUserFolder);
    const AppDataFolder folder(appData);
    const fs::path wanted = appData / "LectureInfoTalvino";
    const fs::path windowsFile = FromUtf8(WindowsDirectory()) / "TalvinoV1.CFG";
    if (fs::exists(windowsFile)) {
        GTEST_SKIP() << "this machine's own " << windowsFile.string() << " would be taken over";
    }

    const std::string path = settings::SettingsFilePath();

    EXPECT_EQ(FromUtf8(path), wanted / "TalvinoV1.CFG");
    EXPECT_TRUE(fs::is_directory(wanted));
    EXPECT_FALSE(fs::exists(wanted / "TalvinoV1.CFG")) << "nothing to take over, nothing made";
    settings::WriteLanguageRecord(path, 1);
    EXPECT_EQ(FileContent(wanted / "TalvinoV1.CFG"), "Langue=1;\n\r");
    EXPECT_EQ(settings::ReadLanguage(path), 1);
}

// A file an earlier installation left in the Windows directory gives its language to the new
// one, and stays exactly as it was.
TEST(SettingsFilePath, TakesTheLanguageOverFromTheWindowsDirectory) {
    const fs::path windowsFile = FromUtf8(WindowsDirectory()) / "TalvinoV1.CFG";
    if (fs::exists(windowsFile)) {
        GTEST_SKIP() << "this machine's own " << windowsFile.string() << " is left alone";
    }
    if (!std::ofstream(windowsFile, std::ios::binary).write("Langue=1;\n\r", 11)) {
        GTEST_SKIP() << "the Windows directory cannot be written here, as for a standard user";
    }
    // It is declared right after the file is made, so the file is removed on every way out of the
    // test. Because it is declared before TempDir and AppDataFolder, it is destroyed after them.
    struct Remove {
        fs::path file;
        ~Remove() { fs::remove(file); }
    } removeAfter{windowsFile};
    const test_support::TempDir dir("settings_path");
    const fs::path appData = dir.Path() / FromUtf8(kUserFolder);
    const AppDataFolder folder(appData);

    const std::string path = settings::SettingsFilePath();

    EXPECT_EQ(FromUtf8(path), appData / "LectureInfoTalvino" / "TalvinoV1.CFG");
    // Both files end up with the same record bytes: the new one carries the language, and the old
    // one is untouched.
    EXPECT_EQ(FileContent(FromUtf8(path)), "Langue=1;\n\r");
    EXPECT_EQ(FileContent(windowsFile), "Langue=1;\n\r");
}

}  // namespace
