#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/unicode/utf16.h"
#include "tests/support/expected_reading.h"
#include "tests/support/temp_dir.h"
#include "tests/win32/adapter_port.h"

// The window program as its user meets it: LectureInfoTalvino.exe started under Wine on a real
// (virtual) display, its COM port served by the Linux talvino-sim and registered as the maker's
// adapter. The test acts as the user through the windows alone: it waits for buttons, presses
// them, reads the memo and the message boxes, and measures the windows at the display's scale
// (the prefix's DPI). With TALVINO_SHOTS_DIR set (a Unix folder), it also has
// what the screen shows at each step saved as PNG files there.

namespace {

namespace fs = std::filesystem;
using platform::Utf16FromUtf8;
using platform::Utf8FromUtf16;

constexpr DWORD kPollMs = 50;             // how often the test looks at the windows
constexpr DWORD kGiveUpMs = 30000;        // a step not done by then has failed
constexpr DWORD kPaintMs = 500;           // lets the windows paint before a screenshot
constexpr DWORD kExitMs = 10000;          // the program ends this soon after its Exit button
constexpr int kBoxTextId = 0xFFFF;        // a message box's text control
constexpr std::size_t kInstructions = 6;  // the lines the memo starts with, in each language
constexpr int kDesignDpi = 96;            // the scale the forms were designed at
constexpr int kMainClientHeight = 234;    // the main window's client height at 96 DPI

constexpr const wchar_t* kFormClass = L"TalvinoForm";
constexpr const wchar_t* kBoxClass = L"#32770";  // the system's dialog boxes

// The simulator's device as with-sim-ports.sh starts it: talvino-sim's defaults.
const std::vector<std::string> kFrenchReading = test_support::CompleteReadingLines(
    test_support::ReadingLanguage::French, "0012345678", 3, "1.2");
const std::vector<std::string> kEnglishReading = test_support::CompleteReadingLines(
    test_support::ReadingLanguage::English, "0012345678", 3, "1.2");
const std::vector<std::string> kWrongDeviceReading = {
    "Appareil connecté", " ", "Vérification du type d'appareil.", " ", "Mauvais type d'appareil"};

int ComFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : 0;
}

std::string TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8FromUtf16(text);
}

bool HasClass(HWND window, const wchar_t* name) {
    wchar_t found[64] = {};
    ::GetClassNameW(window, found, 64);
    return ::lstrcmpiW(found, name) == 0;
}

// Polls until done says so; false after kGiveUpMs.
bool WaitUntil(const std::function<bool()>& done) {
    for (DWORD waited = 0; waited < kGiveUpMs; waited += kPollMs) {
        if (done()) {
            return true;
        }
        ::Sleep(kPollMs);
    }
    return done();
}

// A visible top-level window of the process, of the class, with that title (any when empty).
HWND TopWindow(DWORD process, const wchar_t* windowClass, const std::string& title = {}) {
    struct Search {
        DWORD Process;
        const wchar_t* Class;
        std::string Title;
        HWND Found = nullptr;
    } search{process, windowClass, title};
    ::EnumWindows(
        [](HWND window, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s->Process && ::IsWindowVisible(window) && HasClass(window, s->Class) &&
                (s->Title.empty() || TextOf(window) == s->Title)) {
                s->Found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// A child window of the class with that text (any when empty), or a text starting with it.
enum class Match { Whole, Start };
HWND Child(HWND parent, const wchar_t* windowClass, const std::string& text = {},
           Match match = Match::Whole) {
    struct Search {
        const wchar_t* Class;
        std::string Text;
        Match How;
        HWND Found = nullptr;
    } search{windowClass, text, match};
    ::EnumChildWindows(
        parent,
        [](HWND window, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            const std::string shown = TextOf(window);
            const bool matches =
                s->How == Match::Whole ? shown == s->Text : shown.rfind(s->Text, 0) == 0;
            if (HasClass(window, s->Class) && (s->Text.empty() || matches)) {
                s->Found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// The text an edit control holds: asked of it, since for a window of another process
// GetWindowText gives only the title it was created with.
std::string ContentOf(HWND edit) {
    DWORD_PTR length = 0;
    ::SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kGiveUpMs, &length);
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                          SMTO_ABORTIFHUNG, kGiveUpMs, &copied);
    text.resize(copied);
    return Utf8FromUtf16(text);
}

std::vector<std::string> MemoLines(HWND memo) {
    const std::string text = ContentOf(memo);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 2;
    }
}

// Presses the button as the mouse does. Posted: a button that opens a modal window returns only
// once it is closed again.
void Press(HWND button) {
    ::PostMessageW(button, BM_CLICK, 0, 0);
}

// The scale of the display the window is on (the prefix's DPI).
int DpiOf(HWND window) {
    return static_cast<int>(::GetDpiForWindow(window));
}

// Asks for a screenshot of the window as the screen shows it, frame included, and waits until
// it is taken: a request file NAME.request (NAME-<dpi>dpi.request away from 96 DPI) in
// TALVINO_SHOTS_DIR (a Unix folder) holds the X display and the window's geometry, and whoever
// takes the shot removes it (scripts/screenshots-windows.sh). Nothing without TALVINO_SHOTS_DIR.
void Screenshot(HWND window, std::string name) {
    const char* folder = std::getenv("TALVINO_SHOTS_DIR");
    const char* display = std::getenv("DISPLAY");
    if (folder == nullptr || display == nullptr || window == nullptr) {
        return;
    }
    if (const int dpi = DpiOf(window); dpi != kDesignDpi) {
        name += "-" + std::to_string(dpi) + "dpi";
    }
    ::Sleep(kPaintMs);
    RECT rect{};
    ::GetWindowRect(window, &rect);
    const std::wstring request =
        Utf16FromUtf8(std::string("Z:") + folder + "/" + name + ".request");
    std::ofstream(request.c_str())
        << display << ' ' << rect.right - rect.left << 'x' << rect.bottom - rect.top << '+'
        << rect.left << '+' << rect.top << '\n';
    if (!WaitUntil([&] { return !fs::exists(fs::path(request)); })) {
        std::printf("screenshot %s: nobody took it\n", name.c_str());
    }
}

// The program, started with a settings folder of the test's own; ended if still running.
class Program {
  public:
    explicit Program(const fs::path& appData) {
        ::SetEnvironmentVariableW(L"APPDATA", appData.wstring().c_str());
        std::wstring command = L"\"" + ProgramPath() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    nullptr, &startup, &process_) != FALSE;
    }
    ~Program() {
        if (started_) {
            if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
                ::TerminateProcess(process_.hProcess, 1);
            }
            ::CloseHandle(process_.hThread);
            ::CloseHandle(process_.hProcess);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return started_; }
    DWORD Id() const { return process_.dwProcessId; }
    // The exit code once the program ended within kExitMs; STILL_ACTIVE otherwise.
    DWORD WaitForExit() const {
        DWORD code = STILL_ACTIVE;
        ::WaitForSingleObject(process_.hProcess, kExitMs);
        ::GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

    // The program beside this test in the build tree.
    static std::wstring ProgramPath() {
        const char* path = std::getenv("TALVINO_WINDOW_PROGRAM");
        return path != nullptr ? Utf16FromUtf8(path) : std::wstring();
    }

  private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// The main window and its controls, once the window is shown.
struct MainWindow {
    HWND Window = nullptr;
    HWND Memo = nullptr;

    HWND Button(const std::string& caption) const { return Child(Window, L"Button", caption); }
    std::vector<std::string> Lines() const { return MemoLines(Memo); }
};

// Waits for the program's main window, by its quit button.
MainWindow WaitForMainWindow(const Program& program, const std::string& quit) {
    MainWindow main;
    WaitUntil([&] {
        main.Window = TopWindow(program.Id(), kFormClass);
        return main.Window != nullptr && Child(main.Window, L"Button", quit) != nullptr;
    });
    if (main.Window != nullptr) {
        main.Memo = Child(main.Window, L"Edit");
    }
    return main;
}

class WindowProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        com_ = ComFromEnvironment("TALVINO_TEST_COM");
        wrongCom_ = ComFromEnvironment("TALVINO_TEST_WRONG_COM");
        if (com_ == 0 || wrongCom_ == 0 || Program::ProgramPath().empty()) {
            GTEST_SKIP() << "run through with-sim-ports.sh with TALVINO_WINDOW_PROGRAM set";
        }
    }

    // Presses the read button once the port watch enabled it; true once the memo ends with
    // last, or a message box shows.
    static bool Read(const Program& program, const MainWindow& main, const std::string& button,
                     const std::string& last) {
        const HWND read = main.Button(button);
        if (!WaitUntil([&] { return ::IsWindowEnabled(read) != FALSE; })) {
            ADD_FAILURE() << "the read button never became usable";
            return false;
        }
        Press(read);
        return WaitUntil([&] {
            return main.Lines().back() == last || TopWindow(program.Id(), kBoxClass) != nullptr;
        });
    }

    static std::vector<std::string> After(const std::vector<std::string>& lines, std::size_t n) {
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(n, lines.size())),
                lines.end()};
    }

    const test_support::TempDir appData_{"window-e2e"};
    int com_ = 0;
    int wrongCom_ = 0;
};

// The program as installed: it shows its window and ends by its Exit button; no port needed.
TEST(WindowProgramStart, ShowsItsWindowAndEndsByItsQuitButton) {
    if (Program::ProgramPath().empty()) {
        GTEST_SKIP() << "TALVINO_WINDOW_PROGRAM names no program";
    }
    const test_support::TempDir appData("window-start");
    const Program program(appData.Path());
    ASSERT_TRUE(program.Started()) << ::GetLastError();
    const MainWindow main = WaitForMainWindow(program, "&Quitter");
    ASSERT_NE(main.Window, nullptr) << "the main window never showed";
    EXPECT_EQ(TextOf(main.Window), "Lecture des Information de l'appareil Talvino");
    Press(main.Button("&Quitter"));
    EXPECT_EQ(program.WaitForExit(), 0u);
}

TEST_F(WindowProgramTest, ACompleteReadingInFrenchThenInEnglishAndTheDialogs) {
    const test_support::AdapterPort adapter(com_);
    const Program program(appData_.Path());
    ASSERT_TRUE(program.Started()) << ::GetLastError();
    const MainWindow main = WaitForMainWindow(program, "&Quitter");
    ASSERT_NE(main.Window, nullptr) << "the main window never showed";
    ASSERT_NE(main.Memo, nullptr);
    EXPECT_EQ(TextOf(main.Window), "Lecture des Information de l'appareil Talvino");
    // The window at the display's scale: 234 pixels high at 96 DPI, as much more as the scale.
    const int dpi = DpiOf(main.Window);
    RECT client{};
    ::GetClientRect(main.Window, &client);
    EXPECT_EQ(client.bottom, ::MulDiv(kMainClientHeight, dpi, kDesignDpi));
    std::printf("main window at %d DPI: %ld x %ld\n", dpi, client.right, client.bottom);

    ASSERT_TRUE(Read(program, main, "Lecture des informations", kFrenchReading.back()));
    EXPECT_EQ(TopWindow(program.Id(), kBoxClass), nullptr)
        << "a box for a reading that went through";
    EXPECT_EQ(After(main.Lines(), kInstructions), kFrenchReading);
    Screenshot(main.Window, "main-french");

    // The port dialog lists the adapter and closes with its button.
    Press(main.Button("Configuration du Port"));
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        dialog = TopWindow(program.Id(), kFormClass, "Comfiguration du port série");
        return dialog != nullptr;
    }));
    EXPECT_NE(Child(dialog, L"Button", "COM" + std::to_string(com_) + " ", Match::Start), nullptr)
        << "the adapter's port is not listed";
    ::GetClientRect(dialog, &client);
    std::printf("port dialog at %d DPI: %ld x %ld\n", dpi, client.right, client.bottom);
    Screenshot(dialog, "port-dialog-french");
    Press(Child(dialog, L"Button", "Valider"));
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(dialog) == FALSE; }));

    // English from the language dialog: the window's texts switch at once.
    Press(main.Button("Choix de la Langue"));
    ASSERT_TRUE(WaitUntil([&] {
        dialog = TopWindow(program.Id(), kFormClass, "Choix de la Langue");
        return dialog != nullptr;
    }));
    Press(Child(dialog, L"Button", "English"));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(dialog) == "Language choice"; }));
    Screenshot(dialog, "language-dialog-english");
    Press(Child(dialog, L"Button", "OK"));
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(dialog) == FALSE; }));
    ASSERT_TRUE(WaitUntil([&] { return main.Button("&Exit") != nullptr; }));
    EXPECT_EQ(TextOf(main.Window), "Reading the information of the Talvino device");

    const std::size_t before = main.Lines().size();
    ASSERT_TRUE(Read(program, main, "Read information", kEnglishReading.back()));
    EXPECT_EQ(After(main.Lines(), before), kEnglishReading);
    Screenshot(main.Window, "main-english");

    Press(main.Button("&Exit"));
    EXPECT_EQ(program.WaitForExit(), 0u);
    std::ifstream file(appData_.Path() / "LectureInfoTalvino" / "TalvinoV1.CFG", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "Langue=1;\n\r");
}

TEST_F(WindowProgramTest, ADeviceOfAnotherTypeIsRefusedWithAnErrorBox) {
    const test_support::AdapterPort adapter(wrongCom_);
    const Program program(appData_.Path());
    ASSERT_TRUE(program.Started()) << ::GetLastError();
    const MainWindow main = WaitForMainWindow(program, "&Quitter");
    ASSERT_NE(main.Window, nullptr) << "the main window never showed";

    ASSERT_TRUE(Read(program, main, "Lecture des informations", kWrongDeviceReading.back()));
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        box = TopWindow(program.Id(), kBoxClass);
        return box != nullptr;
    }));
    EXPECT_EQ(TextOf(box), "Erreur");
    EXPECT_EQ(TextOf(::GetDlgItem(box, kBoxTextId)),
              "Le type d'appareil ne correspond pas à un appareil Talvino.\n\n\rL'appareil n'est "
              "pas un appareil Talvino!");
    Screenshot(box, "error-box-french");
    Press(Child(box, L"Button", "OK"));
    ASSERT_TRUE(WaitUntil([&] { return TopWindow(program.Id(), kBoxClass) == nullptr; }));
    EXPECT_EQ(After(main.Lines(), kInstructions), kWrongDeviceReading);
    Screenshot(main.Window, "main-wrong-device");

    Press(main.Button("&Quitter"));
    EXPECT_EQ(program.WaitForExit(), 0u);
}

}  // namespace
