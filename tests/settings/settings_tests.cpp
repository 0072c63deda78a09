/*
 * Tests the settings file's reader and writer, and the file errors they raise. It also tests the
 * two ways of choosing the file's path. SettingsFilePathIn may copy a former file's language into
 * a missing current file. SettingsFilePathForReadingIn only picks a file that exists and never
 * creates one. Each case works in its own temporary directory. The reader's cases form a table
 * pairing each content with the language it yields.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/exceptions/exception.h"
#include "reading/settings_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using settings::ReadLanguage;
using settings::WriteLanguageRecord;

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
  public:
    // Returned as a string so tests can build file paths by concatenation.
    std::string Path() const { return dir_.Path().string(); }

  private:
    test_support::TempDir dir_{"settings_tests"};
};

void PutFile(const std::string& path, const std::string& content) {
    // Overwrites any earlier content, since each table case reuses one path.
    std::ofstream(path, std::ios::binary) << content;
}

std::string FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Blanks(size_t count) {
    return std::string(count, ' ');
}

// Both ends are included: Bytes(1, 255) holds 255 bytes, and Bytes(0, 255) starts with a zero
// byte.
std::string Bytes(int from, int to) {
    std::string text;
    for (int b = from; b <= to; ++b) {
        text += static_cast<char>(b);
    }
    return text;
}

TEST(WriteLanguageRecord, WritesTheExactRecordOverAnyContent) {
    TempDir dir;
    const std::string path = dir.Path() + "/TalvinoV1.CFG";
    const struct {
        uint32_t language;
        std::string bytes;
    } cases[] = {
        {0, "\x4C\x61\x6E\x67\x75\x65\x3D\x30\x3B\x0A\x0D"},
        {1, "\x4C\x61\x6E\x67\x75\x65\x3D\x31\x3B\x0A\x0D"},
    };
    for (const auto& c : cases) {
        // The earlier content is longer than the record, so a write that did not truncate would
        // leave bytes behind and fail the exact comparison.
        PutFile(path, "Mode=5;Langue=1;" + Blanks(300));
        WriteLanguageRecord(path, c.language);
        EXPECT_EQ(FileContent(path), c.bytes) << "language " << c.language;
        EXPECT_EQ(ReadLanguage(path), static_cast<int32_t>(c.language));
    }
}

// What the reader makes of each content; reading never changes the file.
TEST(ReadLanguage, ReadsEveryContentAsTheSystemDoes) {
    // The cases fix the reader's rules. A Langue entry wins where there is one; otherwise the
    // first entry's number counts ("Mode=5;" gives 5). No ';' or no value gives 0. The "+", "0",
    // "$" and "0x" prefixes are accepted. "-0x1" gives 0, and so does 2147483648, one past the
    // int32 maximum. Window: "7;" plus 189 blanks plus the 9-byte entry ends at byte 200 and gives
    // 1. One blank more cuts off the ';' and gives 0. With 193 blanks only five key bytes fit, so
    // the leading "7;" gives 7.
    const struct {
        std::string content;
        int32_t language;
    } cases[] = {
        {"Langue=0;\n\r", 0},
        {"Langue=1;\n\r", 1},
        {"", 0},
        {"Langue=2;", 2},
        {"Langue=-1;", -1},
        {"Langue = 1 ;", 1},
        {"\r\n\t Langue=1;\n\r \x01", 1},
        {"Langue=1", 0},
        {"Langue;=1", 0},
        {"Langue=;", 0},
        {"Langue=1;Langue=0;", 1},
        {"langue=1;", 1},
        {"1;", 1},
        {";", 0},
        {"=;", 0},
        {"Mode=5;", 5},
        {"Mode=5;Langue=1;", 1},
        {"Langue=1;Mode=5;", 1},
        {"Langue=+1;", 1},
        {"Langue=01;", 1},
        {"Langue=$1;", 1},
        {"Langue=0x1;", 1},
        {"Langue=-0x1;", 0},
        {"Langue=x;", 0},
        {"Langue=2147483648;", 0},
        // Only the first 200 bytes count: the key must lie in them with its value.
        {"7;" + Blanks(189) + "Langue=1;", 1},
        {"7;" + Blanks(190) + "Langue=1;", 0},
        {"7;" + Blanks(193) + "Langue=1;", 7},
        {Blanks(300) + "Langue=1;", 0},
        // A zero byte ends the text.
        {std::string("5;\0Langue=1;", 12), 5},
        {std::string("Langue=1\0;", 10), 0},
        {std::string("\0Langue=1;", 10), 0},
        // Binary and huge content.
        {"\xff\xfe=1;\x80", 1},
        {Bytes(1, 255), 0},
        {Bytes(0, 255), 0},
        {std::string(1 << 20, '\xA5'), 0},
    };
    TempDir dir;
    const std::string path = dir.Path() + "/TalvinoV1.CFG";
    for (const auto& c : cases) {
        PutFile(path, c.content);
        // Only the first 40 bytes go into failure messages, which keeps the 1 MiB case readable.
        const std::string shown = c.content.substr(0, 40);
        EXPECT_EQ(ReadLanguage(path), c.language) << "content \"" << shown << "\"";
        EXPECT_EQ(FileContent(path), c.content) << "content \"" << shown << "\"";
    }
}

TEST(SettingsFile, FailuresRaiseTheFrameworkFileErrors) {
    TempDir dir;
    // A directory path fails to open just as a missing file does, and writing to a directory fails
    // at creation.
    EXPECT_THROW(ReadLanguage(dir.Path() + "/missing.CFG"), platform::EFOpenError);
    EXPECT_THROW(ReadLanguage(dir.Path()), platform::EFOpenError);
    EXPECT_THROW(WriteLanguageRecord(dir.Path(), 0), platform::EFCreateError);
}

// A former file hands its language to a new one and stays as it was; an existing file or a
// missing former one leave everything alone.
TEST(SettingsFilePathIn, TakesTheLanguageOverFromAFormerFileOnlyWhenTheFileIsMissing) {
    // In each case an empty optional means the file is absent: before the call for current, after
    // it for currentAfter. When formerDirectory is false, no former directory is passed, even
    // though the folder exists.
    const struct {
        const char* what;
        std::optional<std::string> current;  // content of the file, none: missing
        std::optional<std::string> former;
        bool formerDirectory;
        std::optional<std::string> currentAfter;
    } cases[] = {
        {"taken over", std::nullopt, "Langue=1;\n\r", true, "Langue=1;\n\r"},
        {"taken over as any number", std::nullopt, " Mode=5;", true, "Langue=5;\n\r"},
        {"own file kept", "Langue=0;\n\r", "Langue=1;\n\r", true, "Langue=0;\n\r"},
        {"nothing to take over", std::nullopt, std::nullopt, true, std::nullopt},
        {"no former directory", std::nullopt, "Langue=1;\n\r", false, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh directory per case, so no file from an earlier case can be taken over.
        TempDir dir;
        const std::string current = dir.Path() + "/current";
        const std::string former = dir.Path() + "/former";
        fs::create_directory(current);
        fs::create_directory(former);
        if (c.current) {
            PutFile(current + "/TalvinoV1.CFG", *c.current);
        }
        if (c.former) {
            PutFile(former + "/TalvinoV1.CFG", *c.former);
        }
        const std::optional<std::string> formerDirectory =
            c.formerDirectory ? std::optional<std::string>(former) : std::nullopt;

        // The returned path joins with a backslash while the checks below use '/'. The second case
        // shows that the takeover writes a fresh record holding the number read, not a copy of the
        // former bytes.
        EXPECT_EQ(settings::SettingsFilePathIn(current, formerDirectory),
                  current + "\\TalvinoV1.CFG")
            << c.what;
        const std::string file = current + "/TalvinoV1.CFG";
        EXPECT_EQ(fs::exists(file), c.currentAfter.has_value()) << c.what;
        if (c.currentAfter) {
            EXPECT_EQ(FileContent(file), *c.currentAfter) << c.what;
        }
        if (c.former) {
            EXPECT_EQ(FileContent(former + "/TalvinoV1.CFG"), *c.former) << c.what;
        }
    }
}

// A new file that cannot be created takes nothing over and raises nothing: start-up meets the
// failure when it creates the file itself and reports it there.
TEST(SettingsFilePathIn, ANewFileThatCannotBeCreatedIsLeftToStartUp) {
    TempDir dir;
    // This directory is never made, so creating the new file in it fails.
    const std::string missing = dir.Path() + "/missing";
    fs::create_directory(dir.Path() + "/former");
    PutFile(dir.Path() + "/former/TalvinoV1.CFG", "Langue=1;\n\r");
    std::string path;
    EXPECT_NO_THROW(path = settings::SettingsFilePathIn(missing, dir.Path() + "/former"));
    EXPECT_EQ(path, missing + "\\TalvinoV1.CFG");
    EXPECT_FALSE(fs::exists(missing));
}

// A program that only reads takes the stand-in's file, else a former installation's, and never
// creates or writes one.
TEST(SettingsFilePathForReading, TakesTheCurrentFileThenAFormerOne) {
    const test_support::TempDir dir("settings_reading");
    const std::string current = (dir.Path() / "current").string();
    const std::string former = (dir.Path() / "former").string();
    fs::create_directories(current);
    fs::create_directories(former);
    const std::string currentFile = current + settings::kFileName;
    const std::string formerFile = former + settings::kFileName;
    const auto write = [](const fs::path& path) { std::ofstream(path) << "Langue=1;\n\r"; };

    // With no file anywhere, the current folder's path is still returned. With neither folder
    // given, the result is empty.
    EXPECT_EQ(settings::SettingsFilePathForReadingIn(current, former), currentFile)
        << "no file anywhere: the stand-in's, which reads as French";
    EXPECT_EQ(settings::SettingsFilePathForReadingIn(std::nullopt, std::nullopt), "");
    write(dir.Path() / "former" / "TalvinoV1.CFG");
    // Once only the former file exists it is chosen, whether or not a current folder is given. A
    // current file, once written, takes precedence again.
    EXPECT_EQ(settings::SettingsFilePathForReadingIn(current, former), formerFile);
    EXPECT_EQ(settings::SettingsFilePathForReadingIn(std::nullopt, former), formerFile);
    write(dir.Path() / "current" / "TalvinoV1.CFG");
    EXPECT_EQ(settings::SettingsFilePathForReadingIn(current, former), currentFile);

    const std::string missing = (dir.Path() / "missing").string();
    EXPECT_EQ(settings::SettingsFilePathForReadingIn(missing, std::nullopt),
              missing + settings::kFileName);
    EXPECT_FALSE(fs::exists(dir.Path() / "missing")) << "a reader creates no directory";
}

}  // namespace
