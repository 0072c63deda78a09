#include "app/startup.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/program_icon.h"
#include "forms/DlgLectureInformation.h"
#include "platform/exceptions/exception.h"
#include "platform/files/files.h"
#include "platform/registry/registry_from_port_map.h"
#include "platform/signals/signals.h"
#include "platform/toolkit/toolkit.h"
#include "reading/settings_file.h"

namespace {

// The language of a settings file that did not exist.
constexpr LanguageIndex kNewFileLanguage = 0;

// The application object builds its forms from the owner alone; this is how the environment's
// platform reaches the main window's constructor while the application creates it.
const StartupEnvironment* creatingWith = nullptr;

class MainWindow final : public TDlgLectureInformation {
  public:
    explicit MainWindow(platform::TForm* Owner)
        : TDlgLectureInformation(Owner, creatingWith->Link,
                                 creatingWith->Registry != nullptr ? *creatingWith->Registry
                                                                   : platform::RealRegistry()) {}
};

void CreateMainWindow(const StartupEnvironment& environment) {
    creatingWith = &environment;
    MainWindow* window = nullptr;
    try {
        platform::Application().CreateForm(window);
    } catch (...) {
        creatingWith = nullptr;
        throw;
    }
    creatingWith = nullptr;
    DlgLectureInformation = window;
}

// A signal that ends the program (Ctrl-C, terminate, a closed session) ends it as the close box
// does, but lets the port go first: a reading may be under way, and a port left held would be
// refused to the next program. Runs on the event loop, between two ticks.
void EndOnSignal() {
    TDlgLectureInformation* window = DlgLectureInformation;
    if (window == nullptr) {
        return;
    }
    // No tick may open the port again while the dialogs below are closing.
    window->TimerGestConnection.SetEnabled(false);
    window->DeviceLink.ClosePort();
    if (window->PortDialog) {
        window->PortDialog->Close();
    }
    if (DialogChoixLangue != nullptr) {
        DialogChoixLangue->Close();
    }
    window->Close();
}

void StartUp(StartupEnvironment& environment) {
    platform::TApplication& application = platform::Application();
    // The program takes no command line: only its name reaches the toolkit, which would
    // otherwise take options of its own from it.
    application.Initialize(std::min(environment.Argc, 1), environment.Argv);
    application.SetIcon(ProgramIconFile());
    CreateMainWindow(environment);
    application.CreateForm(DialogChoixLangue);
    const platform::EndingSignalNotifier endingSignals(
        [](int) { platform::CallEventHandler(EndOnSignal); });
    const std::string path = settings::SettingsFilePath();
    DlgLectureInformation->SetConfigFileName(path);
    int32_t language = kNewFileLanguage;
    if (platform::FileExists(path)) {
        language = settings::ReadLanguage(path);
    } else {
        settings::WriteLanguageRecord(path, kNewFileLanguage);
    }
    // A negative number becomes a large index, which the window refuses like any other.
    DlgLectureInformation->SetLanguage(static_cast<LanguageIndex>(language));
    application.Run();
}

}  // namespace

int RunProgram(StartupEnvironment& environment) {
    platform::TApplication& application = platform::Application();
    try {
        try {
            StartUp(environment);
        } catch (const platform::Exception& error) {
            application.ShowException(error);
        } catch (...) {
            application.ShowException(platform::Exception(""));
        }
    } catch (...) {
        // Showing the error failed too; the program ends all the same.
    }
    application.DestroyForms();
    DlgLectureInformation = nullptr;
    DialogChoixLangue = nullptr;
    return 0;
}

int RunMain(int argc, char** argv) {
    StartupEnvironment environment;
    environment.Argc = argc;
    environment.Argv = argv;
    const int result = RunProgram(environment);
    platform::Application().Finalize();
    return result;
}
