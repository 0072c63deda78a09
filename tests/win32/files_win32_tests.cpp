/*
 * Tests the framework's file stream, its file-existence check and its console key check on Win32,
 * using a folder and a file whose names survive only as UTF-16. The fixture builds a fresh folder
 * inside a temporary directory for each test and leaves the file itself uncreated, so each test
 * makes it when needed. Paths stay UTF-8 strings for the framework calls and are converted to
 * UTF-16 only where the test checks the file system itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console/console.h"
#include "platform/files/files.h"
#include "platform/unicode/utf16.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::TFileStream;

// Names with accents and a character outside the ANSI code pages: they reach the file system
// intact only when they cross the Win32 calls as UTF-16.
constexpr const char* kFolderName = "Données d'Élodie";
constexpr const char* kFileName = "TalvinoV1 Ω.CFG";

// Goes through the UTF-16 form so that the UTF-8 result keeps characters outside the ANSI code
// pages.
std::string Utf8Path(const fs::path& path) {
    return platform::Utf8FromUtf16(path.wstring());
}

class Win32FilesTest : public ::testing::Test {
  protected:
    Win32FilesTest() {
        folder_ = Utf8Path(dir_.Path()) + "\\" + kFolderName;
        // The folder is created by its wide name so that std::filesystem gets the exact
        // characters.
        fs::create_directory(platform::Utf16FromUtf8(folder_));
        file_ = folder_ + "\\" + kFileName;
    }

    test_support::TempDir dir_{"files_win32"};
    std::string folder_;
    std::string file_;
};

TEST_F(Win32FilesTest, StreamWritesAndReadsAFileWithAnAccentedName) {
    {
        TFileStream stream(file_, platform::fmCreate);
        // The reread below compares all 11 bytes, so the stream must store "\n\r" without
        // translating it.
        EXPECT_EQ(stream.Write("Langue=1;\n\r", 11), 11);
    }
    EXPECT_TRUE(fs::is_regular_file(platform::Utf16FromUtf8(file_)))
        << "the file carries its name as given";
    EXPECT_TRUE(platform::FileExists(file_));

    char buffer[32] = {};
    TFileStream stream(file_, platform::fmOpenRead);
    // The buffer holds 32 bytes, more than the 11 in the file, so this read stops short with the
    // count actually read, and the next read at the end returns 0.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 11) << "short only at the end of the file";
    EXPECT_EQ(std::string(buffer, 11), "Langue=1;\n\r");
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
}

TEST_F(Win32FilesTest, CreateEmptiesAnExistingFile) {
    // 300 bytes are written first, so a size of zero afterwards shows that fmCreate truncated the
    // file.
    std::ofstream(fs::path(platform::Utf16FromUtf8(file_)), std::ios::binary)
        << std::string(300, 'x');
    { TFileStream stream(file_, platform::fmCreate); }
    EXPECT_EQ(fs::file_size(platform::Utf16FromUtf8(file_)), 0u);
}

// Failures raise the framework's file errors, naming the path as given.
TEST_F(Win32FilesTest, FailuresRaiseTheFrameworkFileErrors) {
    const std::string missing = folder_ + "\\missing.CFG";
    const std::string inMissingFolder = folder_ + "\\nowhere\\TalvinoV1.CFG";
    try {
        TFileStream stream(missing, platform::fmOpenRead);
        ADD_FAILURE() << "a missing file opened";
    } catch (const platform::EFOpenError& error) {
        // The message is the fixed text followed by the path exactly as passed, accents included.
        EXPECT_EQ(error.Message(), "Impossible d'ouvrir le fichier " + missing);
    }
    try {
        TFileStream stream(inMissingFolder, platform::fmCreate);
        ADD_FAILURE() << "a file was created in a missing folder";
    } catch (const platform::EFCreateError& error) {
        EXPECT_EQ(error.Message(), "Impossible de créer le fichier " + inMissingFolder);
    }
    // A folder opened as a file fails with the same error types as a missing path.
    EXPECT_THROW(TFileStream(folder_, platform::fmOpenRead), platform::EFOpenError);
    EXPECT_THROW(TFileStream(folder_, platform::fmCreate), platform::EFCreateError);
}

TEST_F(Win32FilesTest, OnlyAnExistingFileExists) {
    EXPECT_FALSE(platform::FileExists(file_));
    EXPECT_FALSE(platform::FileExists(folder_)) << "a folder is no file";
    // The file is created only here, after both negative checks.
    std::ofstream(fs::path(platform::Utf16FromUtf8(file_))) << "x";
    EXPECT_TRUE(platform::FileExists(file_));
}

// The tests run without a console of their own: no key can wait there, and asking must not
// block.
TEST(Win32ConsoleTest, ProgramWithoutAConsoleFindsNoKey) {
    EXPECT_FALSE(platform::ConsoleKeyPressed());
}

}  // namespace
