/*
 * Runs the whole program in-process and checks how it starts. Each Run hands RunProgram the
 * simulated port, the virtual clock and a chosen registry, with the settings folder moved into a
 * private directory. A zero-delay one-shot loop timer records the main window into Seen and clicks
 * its quit button, so the call returns. One test maps settings file contents to the language shown
 * and the file left behind; the other checks that a failing startup shows one stop box and never
 * reaches the loop.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/startup.h"
#include "forms/DlgLectureInformation.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/registry/memory_registry.h"
#include "reading/settings_file.h"
#include "sim/sim_port.h"
#include "tests/startup/settings_home.h"
#include "tests/support/toolkit/application_environment.h"
#include "tests/support/toolkit/toolkit_testing.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A registry whose every opening fails with an error of no framework class.
class BrokenRegistry : public RegistrySource {
  public:
    std::unique_ptr<RegistryKey> OpenKey(HKey, const std::string&, RegAccess) override {
        throw std::runtime_error("registry gone");
    }
};

// What the main window looked like once the message loop ran.
struct Seen {
    bool MainFormShown = false;
    LanguageIndex Language = 99;
    std::string QuitCaption;
    bool Icons = false;  // the program's icon on the window and the language dialog
};

// The program in-process with its settings directory in a private folder, a simulated line, an
// empty registry, and message boxes answered through the seam.
class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seams::EnsureApplication();
        home.emplace();
        file = NativePath(settings::SettingsFilePath());
        // The settings path is read only after home is in place, and this check stops the test if
        // the path would resolve outside the private folder.
        ASSERT_EQ(fs::path(file).parent_path(), home->SettingsFolder());
    }
    void TearDown() override { home.reset(); }

    // Runs the program; once its loop runs, notes what the window shows and quits it.
    int Run(RegistrySource& registry) {
        StartupEnvironment environment{0, nullptr, LinkPlatform{port, clock, {}}, &registry};
        // Destroyed with this frame, so it never fires in a later test.
        const seams::LoopTimer quit(0, seams::LoopTimer::Once, [this] {
            // This runs only inside the message loop, so reaching it proves the window phase
            // began; the error cases rely on seen staying empty.
            seen = Seen{
                DlgLectureInformation->Visible() &&
                    Application().MainForm() == DlgLectureInformation,
                DlgLectureInformation->Language, DlgLectureInformation->ButtonQuitter.Caption(),
                seams::ShowsIcon(*DlgLectureInformation) && seams::ShowsIcon(*DialogChoixLangue)};
            DlgLectureInformation->ButtonQuitter.Click();
        });
        return RunProgram(environment);
    }
    int Run() { return Run(registry); }

    static void Write(const std::string& path, const std::string& bytes) {
        // Binary mode keeps the bytes as given, so "\n\r" endings reach the file unchanged and
        // compare byte for byte.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file; a missing file yields an empty string.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    seams::ManualTimers manualTimers;
    seams::MessageBoxRecorder boxes;
    VirtualClock clock;
    // Declared after clock because it is built from it, and members are initialized in declaration
    // order.
    sim::SimPort port{clock};
    MemoryRegistry registry;
    std::optional<test_support::SettingsHome> home;
    std::string file;
    std::optional<Seen> seen;
};

TEST_F(StartupTest, TheSettingsFileDecidesTheLanguageAndIsCreatedOrRewrittenAsNeeded) {
    // A valid value is rewritten in its normal form, as with "Langue = 1 ;". A value naming no
    // known language falls back to French and leaves the file exactly as it was.
    const struct {
        const char* Name;
        std::optional<std::string> Content;  // none: no file
        LanguageIndex Language;
        std::string After;
    } cases[] = {
        {"first start", std::nullopt, kFrench, "Langue=0;\n\r"},
        {"English", "Langue=1;\n\r", kEnglish, "Langue=1;\n\r"},
        {"English, blanks around the value", "Langue = 1 ;", kEnglish, "Langue=1;\n\r"},
        {"no language of ours", "Langue=2;", kFrench, "Langue=2;"},
        {"negative", "Langue=-1;", kFrench, "Langue=-1;"},
    };
    for (const auto& c : cases) {
        // Each case starts from its own file state, since the previous run leaves a file behind.
        fs::remove(file);
        if (c.Content) {
            Write(file, *c.Content);
        }
        seen.reset();
        EXPECT_EQ(Run(), 0) << c.Name;
        ASSERT_TRUE(seen) << c.Name;
        EXPECT_TRUE(seen->MainFormShown) << c.Name;
        EXPECT_TRUE(seen->Icons) << c.Name;
        EXPECT_EQ(seen->Language, c.Language) << c.Name;
        EXPECT_EQ(seen->QuitCaption, c.Language == kFrench ? "&Quitter" : "&Exit") << c.Name;
        EXPECT_EQ(Read(file), c.After) << c.Name;
        EXPECT_TRUE(boxes.Boxes.empty()) << c.Name;
        // Once RunProgram returns, the form and the main form are gone, so the next case starts
        // with no window left over.
        EXPECT_EQ(DlgLectureInformation, nullptr) << c.Name;
        EXPECT_EQ(Application().MainForm(), nullptr) << c.Name;
    }
}

TEST_F(StartupTest, AnErrorOnTheWayIsShownAndEndsTheProgramBeforeTheWindowOpens) {
    BrokenRegistry broken;
    std::optional<test_support::UnreadableFile> unreadable;
    // Each case prepares the failure, picks the registry and gives the exact box text; an error of
    // a non-file type shows an empty text.
    const struct {
        const char* Name;
        std::function<void()> Prepare;
        RegistrySource* Registry;
        std::string Box;  // the file's path follows in the message
    } cases[] = {
        {"a directory in place of the file", [&] { fs::create_directory(file); }, &registry,
         "Impossible de créer le fichier " + file + "."},
        {"a file that cannot be read", [&] { unreadable.emplace(file); }, &registry,
         "Impossible d'ouvrir le fichier " + file + "."},
        {"an error of another kind", [] {}, &broken, ""},
    };
    for (const auto& c : cases) {
        // The previous case's UnreadableFile goes first, then remove_all clears either a file or
        // the directory made by the first case.
        unreadable.reset();
        fs::remove_all(file);
        c.Prepare();
        boxes.Boxes.clear();
        seen.reset();
        EXPECT_EQ(Run(*c.Registry), 0) << c.Name;
        EXPECT_FALSE(seen) << c.Name << ": the message loop ran";
        ASSERT_EQ(boxes.Boxes.size(), 1u) << c.Name;
        EXPECT_EQ(boxes.Boxes[0].Text, c.Box) << c.Name;
        // The box carries the application's title and a stop icon, and the exit code is still 0.
        EXPECT_EQ(boxes.Boxes[0].Caption, Application().Title()) << c.Name;
        EXPECT_EQ(boxes.Boxes[0].Icon, TMessageIcon::Stop) << c.Name;
        EXPECT_EQ(DlgLectureInformation, nullptr) << c.Name;
    }
    // Leaves no directory or unreadable file behind for the next test.
    unreadable.reset();
    fs::remove_all(file);
}

}  // namespace
