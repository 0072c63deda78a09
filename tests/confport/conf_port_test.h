#pragma once

// The port settings dialog's test fixture: an in-memory registry, the dialog shown modally with a
// watchdog, and what its radio group lists.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forms/Tconfigurationport.h"
#include "platform/registry/memory_registry.h"
#include "tests/support/toolkit/application_environment.h"
#include "tests/support/toolkit/toolkit_testing.h"

namespace confport_test {

using namespace platform;

// A registry value: its name and the port it names.
struct Port {
    std::string Name;
    std::string Data;
};

// Ports COM1 .. COMcount, none of them the maker's adapter.
inline std::vector<Port> PlainPorts(int count) {
    std::vector<Port> ports;
    for (int i = 1; i <= count; ++i) {
        ports.push_back({"\\Device\\Serial" + std::to_string(i), "COM" + std::to_string(i)});
    }
    return ports;
}

inline const std::vector<Port> kPortAndAdapter = {{"\\Device\\Serial0", "COM1"},
                                                  {"\\Device\\Silabser0", "COM4"}};

inline std::vector<std::string> ItemsOf(const TRadioGroup& group) {
    std::vector<std::string> items;
    for (int i = 0; i < group.Items.Count(); ++i) {
        items.push_back(group.Items[i]);
    }
    return items;
}

// Presses the window's close box.
inline void CloseBox(TConfPort& dialog) {
    seams::PressCloseBox(dialog);
}

class ConfPortTest : public ::testing::Test {
  protected:
    void SetUp() override { seams::EnsureApplication(); }

    void SetPorts(const std::vector<Port>& ports) {
        auto& values = Registry.AddKey(kSerialPortsKey).values;
        values.clear();
        for (const Port& port : ports) {
            values.push_back({port.Name, kRegSz, port.Data});
        }
    }

    // Shows the dialog modally, runs the action inside, and returns how it ended. A dialog
    // still open after ten seconds is closed so that a fault fails the test instead of hanging.
    static TModalResult ShowModal(TConfPort& dialog, const std::function<void()>& action) {
        seams::ModalAction modal([&](TForm&) { action(); });
        bool expired = false;
        const seams::LoopTimer watchdog(10000, seams::LoopTimer::Once, [&] {
            expired = true;
            dialog.Close();
        });
        const TModalResult result = dialog.ShowModal();
        EXPECT_FALSE(expired) << "the dialog did not close by itself";
        return result;
    }

    static void ExpectTexts(const TConfPort& dialog, LanguageIndex language) {
        const char* const texts[2][4] = {
            {"Comfiguration du port série", "Port série", "Valider", "Recherche des Ports"},
            {"Serial port settings", "Serial port", "Valid", "ports searching (in progress)"}};
        const auto* t = texts[language];
        EXPECT_EQ(dialog.Caption(), t[0]);
        EXPECT_EQ(seams::ShownCaption(dialog), t[0]);
        EXPECT_EQ(dialog.RadioGroupPortSerie.Caption(), t[1]);
        EXPECT_EQ(dialog.Validation.Caption(), t[2]);
        EXPECT_EQ(dialog.ButtonRecherchePort.Caption(), t[3]);
    }

    MemoryRegistry Registry;
};

}  // namespace confport_test
