// Saves the main window after a reading in French and in English, and the two dialogs opened
// from its buttons, as PNG files in the directory given. Run under an X server (xvfb-run -a).

#include <iostream>
#include <string>

#include "forms/DlgLectureInformation.h"
#include "platform/clock/clock.h"
#include "platform/registry/memory_registry.h"
#include "sim/sim_port.h"
#include "tests/support/toolkit/toolkit_testing.h"

namespace {

// Pumps the event loop a fixed twenty times, so that layout and repaint work queued by the
// previous step is done before the screenshot is taken.
void Settle() {
    for (int i = 0; i < 20; ++i) {
        platform::seams::ProcessEvents();
    }
}

// Returns false when the image could not be written; callers fold the result into one flag with
// "&& saved", so one failed shot does not stop the later ones.
bool Save(platform::TForm& form, const std::string& file) {
    Settle();
    return platform::seams::SaveScreenshot(form, file);
}

// A reading with the timer ticked by hand and the end message delivered after each tick.
void Read(TDlgLectureInformation& window) {
    window.ButtonLectureInfo.Click();
    // Capped at twenty ticks, so a reading that never brings ReadStep back to 0 cannot hang the
    // run. Posted messages are delivered after each tick because the end of a reading arrives as a
    // posted message.
    for (int i = 0; i < 20 && window.Reading->ReadStep != 0; ++i) {
        window.TimerGestConnection.Tick();
        platform::seams::DeliverPostedMessages();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: mainwindow_shot <directory>\n";
        return 2;
    }
    const std::string dir = argv[1];
    platform::Application().Initialize(argc, argv);
    bool saved = true;
    {
        // With ManualTimers the timer fires only through Tick(), and the virtual clock gives the
        // simulated device a time of its own, apart from the wall clock.
        platform::seams::ManualTimers manual;
        platform::seams::BeepRecorder beeps;
        platform::VirtualClock clock;
        sim::SimPort port(clock);
        sim::TalvinoConfig config;
        config.SetSerialNumber(4021);
        config.SetSoftwareVersion(2, 10);
        port.AddDevice(4, sim::TalvinoDevice(config));
        platform::MemoryRegistry registry;
        // COM4 is listed under the Silabser value name, the one the window enables reading for at
        // once, and the device added above sits on that port.
        registry.AddString(kSerialPortsKey, "\\Device\\Serial0", "COM1");
        registry.AddString(kSerialPortsKey, "\\Device\\Silabser0", "COM4");

        platform::TFormPtr<TDlgLectureInformation> window(
            new TDlgLectureInformation(nullptr, LinkPlatform{port, clock, {}}, registry));
        platform::TFormPtr<TDialogChoixLangue> languages(new TDialogChoixLangue(nullptr));
        // The window's language button opens the dialog through this global pointer; it is set
        // back to null before the block ends, so it never outlives the dialog.
        DialogChoixLangue = languages.get();
        window->SetConfigFileName(dir + "/TalvinoV1.CFG");
        window->Show();
        Read(*window);
        saved = Save(*window, dir + "/main-fr.png") && saved;
        {
            // The callback runs on the dialog the next click opens modally; closing the dialog
            // lets the Click call return.
            platform::seams::ModalAction grab([&](platform::TForm& form) {
                saved = Save(form, dir + "/port-dialog-fr.png") && saved;
                form.Close();
            });
            window->ButtonConfigPort.Click();
        }
        {
            platform::seams::ModalAction grab([&](platform::TForm& form) {
                saved = Save(form, dir + "/language-dialog-fr.png") && saved;
                // Picks item 1 of the language group, then shoots the dialog again so the second
                // image shows the English selection.
                platform::seams::ClickItem(languages->RadioGroupSelectLangue, 1);
                saved = Save(form, dir + "/language-dialog-en.png") && saved;
                languages->OKBtn.Click();
            });
            window->ButtonChoixLangue.Click();
        }
        // Taken before any new reading, to show the window just after the switch; the reading that
        // follows adds English result lines.
        saved = Save(*window, dir + "/main-en-changed.png") && saved;
        Read(*window);
        saved = Save(*window, dir + "/main-en.png") && saved;
        {
            platform::seams::ModalAction grab([&](platform::TForm& form) {
                saved = Save(form, dir + "/port-dialog-en.png") && saved;
                form.Close();
            });
            window->ButtonConfigPort.Click();
        }
        DialogChoixLangue = nullptr;
    }
    platform::Application().Finalize();
    // Exit code 2 means bad usage, 1 means at least one image failed to save.
    return saved ? 0 : 1;
}
