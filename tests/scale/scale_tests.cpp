#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/program_icon.h"
#include "forms/DialogChoixLangue.h"
#include "forms/DlgLectureInformation.h"
#include "forms/Tconfigurationport.h"
#include "platform/clock/clock.h"
#include "platform/registry/memory_registry.h"
#include "sim/sim_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/toolkit/application_environment.h"
#include "tests/support/toolkit/toolkit_testing.h"

// The three forms at the scale of the display they are shown on: the test runs once per scale
// (TALVINO_EXPECTED_DPI: a Wine prefix of that DPI, or Qt's QT_SCALE_FACTOR). Every figure of
// a form is its 96-DPI figure scaled, every text fits its control as it does at 96 DPI, and the
// icons come in the sizes of the scale.

using namespace platform;

namespace {

constexpr int kDesignDpi = 96;
constexpr int kButtonTextMargin = 3;  // at least this much on each side of a button's text
constexpr int kGroupTitleMargin = 8;  // a group box's title starts this far in, at 96 DPI
constexpr int kRadioMarkWidth = 16;   // a radio button's circle and the gap after it
constexpr int kMakerCom = 4;

int Scaled(int value, int dpi) {
    // As the window system rounds: to the nearest, halves away from zero.
    return (2 * value * dpi + kDesignDpi) / (2 * kDesignDpi);
}

int ExpectedDpi() {
    const char* value = std::getenv("TALVINO_EXPECTED_DPI");
    return value != nullptr ? std::atoi(value) : kDesignDpi;
}

// Within one display pixel: a figure scaled by itself or as an edge minus an edge.
void ExpectNear(int shown, int expected, const std::string& what) {
    EXPECT_LE(std::abs(shown - expected), 1)
        << what << ": shown " << shown << ", expected " << expected;
}

struct Named {
    const TControl* Control;
    const char* Name;
};

// The form and its controls against their 96-DPI figures at the form's scale, and every text
// inside its control.
void ExpectScaled(const TForm& form, const std::vector<Named>& controls, const std::string& name) {
    const int dpi = seams::PixelsPerInch(form);
    const seams::Rect window = seams::WindowBounds(form);
    const int border = form.BorderWidth();
    ExpectNear(window.Width, Scaled(form.ClientWidth() + 2 * border, dpi), name + " width");
    ExpectNear(window.Height, Scaled(form.ClientHeight() + 2 * border, dpi), name + " height");
    for (const Named& named : controls) {
        const std::string what = name + " " + named.Name;
        const TControl& control = *named.Control;
        const seams::Rect shown = seams::ShownBounds(control);
        const int left = border + control.Left();
        const int top = border + control.Top();
        ExpectNear(shown.Left, Scaled(left, dpi), what + " left");
        ExpectNear(shown.Top, Scaled(top, dpi), what + " top");
        ExpectNear(shown.Width, Scaled(left + control.Width(), dpi) - Scaled(left, dpi),
                   what + " width");
        ExpectNear(shown.Height, Scaled(top + control.Height(), dpi) - Scaled(top, dpi),
                   what + " height");
        if (dynamic_cast<const TButton*>(&control) != nullptr) {
            EXPECT_LE(seams::ShownTextWidth(control) + 2 * Scaled(kButtonTextMargin, dpi),
                      shown.Width)
                << what << " '" << seams::ShownText(control) << "' is cut";
        }
        if (const auto* group = dynamic_cast<const TRadioGroup*>(&control)) {
            EXPECT_LE(seams::ShownTextWidth(control) + 2 * Scaled(kGroupTitleMargin, dpi),
                      shown.Width)
                << what << " '" << seams::ShownText(control) << "' is cut";
            for (int i = 0; i < group->Items.Count(); ++i) {
                EXPECT_LE(seams::ShownItemTextWidth(*group, i) + Scaled(kRadioMarkWidth, dpi),
                          seams::ItemBounds(*group, i).Width)
                    << what << " '" << seams::ShownItemText(*group, i) << "' is cut";
            }
        }
    }
    if (const std::optional<seams::TitleSpace> title = seams::ShownTitle(form)) {
        EXPECT_LE(title->TextWidth, title->Room)
            << name << " title '" << seams::ShownCaption(form) << "' is cut";
    }
    EXPECT_TRUE(seams::ShowsIcon(form)) << name;
}

class ScaleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seams::EnsureApplication();
        Application().SetIcon(ProgramIconFile());
        Registry.AddString(kSerialPortsKey, "\\Device\\Serial0", "COM1");
        Registry.AddString(kSerialPortsKey, "\\Device\\Silabser0",
                           "COM" + std::to_string(kMakerCom));
    }

    // The main window with its controls named.
    static std::vector<Named> ControlsOf(const TDlgLectureInformation& w) {
        return {{&w.ButtonLectureInfo, "read button"},
                {&w.MemoInformation, "memo"},
                {&w.ButtonChoixLangue, "language button"},
                {&w.ButtonQuitter, "quit button"},
                {&w.ButtonConfigPort, "port button"}};
    }

    // The main window's checks at its scale: the generic ones, its height of 234 at 96 DPI, and
    // its buttons as wide as their widest caption plus 20 at 96 DPI.
    static void ExpectMainWindow(const TDlgLectureInformation& w, const std::string& name) {
        ExpectScaled(w, ControlsOf(w), name);
        const int dpi = seams::PixelsPerInch(w);
        ExpectNear(seams::WindowBounds(w).Height, Scaled(234, dpi), name + " client height");
        int widest = 0;
        for (const TButton* b :
             {&w.ButtonQuitter, &w.ButtonLectureInfo, &w.ButtonConfigPort, &w.ButtonChoixLangue}) {
            widest = std::max(widest, seams::ShownTextWidth(*b));
        }
        // Measured at 96 DPI rounded up, then scaled: up to one 96-DPI pixel more.
        const int width = seams::ShownBounds(w.ButtonQuitter).Width;
        EXPECT_GE(width, widest + Scaled(20, dpi) - 1) << name;
        EXPECT_LE(width, widest + Scaled(21, dpi) + 1) << name;
    }

    const test_support::TempDir Settings{"scale"};
    VirtualClock Clock;
    sim::SimPort Port{Clock};
    MemoryRegistry Registry;
};

TEST_F(ScaleTest, TheFormsAreTheirDesignScaledToTheDisplay) {
    ASSERT_EQ(seams::PixelsPerInch(*TFormPtr<TDialogChoixLangue>(new TDialogChoixLangue)),
              ExpectedDpi());
    for (const LanguageIndex language : {kFrench, kEnglish}) {
        const std::string in = language == kFrench ? " (French)" : " (English)";
        TFormPtr<TDlgLectureInformation> main(
            new TDlgLectureInformation(nullptr, LinkPlatform{Port, Clock, {}}, Registry));
        main->SetConfigFileName((Settings.Path() / "TalvinoV1.CFG").string());
        main->SetLanguage(language);
        main->Show();
        seams::ProcessEvents();
        ExpectMainWindow(*main, "main window" + in);
        const seams::Rect size = seams::WindowBounds(*main);
        std::printf("main window%s at %d DPI: %d x %d\n", in.c_str(), seams::PixelsPerInch(*main),
                    size.Width, size.Height);

        TConfPort& dialog = *main->PortDialog;
        dialog.SetLanguage(language);
        seams::ModalAction inside([&](TForm&) {
            ExpectScaled(dialog,
                         {{&dialog.Validation, "Validation"},
                          {&dialog.RadioGroupPortSerie, "port group"},
                          {&dialog.ButtonRecherchePort, "search button"}},
                         "port dialog" + in);
            const seams::Rect shown = seams::WindowBounds(dialog);
            std::printf("port dialog%s at %d DPI: %d x %d\n", in.c_str(),
                        seams::PixelsPerInch(dialog), shown.Width, shown.Height);
            dialog.Close();
        });
        dialog.ShowModal();

        TDialogChoixLangue languages;
        languages.SetLanguage(language);
        languages.Show();
        seams::ProcessEvents();
        ExpectScaled(languages,
                     {{&languages.OKBtn, "OK"}, {&languages.RadioGroupSelectLangue, "group"}},
                     "language dialog" + in);
    }
}

// A window moved to a display of another scale, as a program aware of each display's scale is
// told: everything is scaled anew, the captions measured again in the new font, and the memo
// wraps its lines as it did.
TEST_F(ScaleTest, AMoveToADisplayOfAnotherScaleScalesTheFormsAnew) {
    TFormPtr<TDlgLectureInformation> main(
        new TDlgLectureInformation(nullptr, LinkPlatform{Port, Clock, {}}, Registry));
    main->Show();
    seams::ProcessEvents();
    const int dpi = seams::PixelsPerInch(*main);
    const int other = dpi == kDesignDpi ? 2 * kDesignDpi : kDesignDpi;
    const int lines = seams::ShownLineCount(main->MemoInformation);
    const seams::Rect before = seams::WindowBounds(*main);
    if (!seams::MoveToDisplayOfScale(*main, other)) {
        GTEST_SKIP() << "the toolkit is not told of a move between scales: Qt scales its "
                        "windows itself";
    }
    ASSERT_EQ(seams::PixelsPerInch(*main), other);
    ExpectMainWindow(*main, "main window moved");
    EXPECT_EQ(seams::ShownLineCount(main->MemoInformation), lines);
    const seams::Rect after = seams::WindowBounds(*main);
    std::printf("main window at %d DPI: %d x %d, moved to %d DPI: %d x %d\n", dpi, before.Width,
                before.Height, other, after.Width, after.Height);
    // The width follows the captions measured at each scale: within a few pixels of the ratio.
    EXPECT_LE(std::abs(after.Width * dpi - before.Width * other), 8 * std::max(dpi, other))
        << before.Width << " at " << dpi << " DPI, " << after.Width << " at " << other;

    TConfPort& dialog = *main->PortDialog;
    dialog.SetLanguage(kEnglish);
    seams::ModalAction inside([&](TForm&) {
        seams::MoveToDisplayOfScale(dialog, other);
        ExpectScaled(dialog,
                     {{&dialog.Validation, "Validation"},
                      {&dialog.RadioGroupPortSerie, "port group"},
                      {&dialog.ButtonRecherchePort, "search button"}},
                     "port dialog moved");
        dialog.Close();
    });
    dialog.ShowModal();

    TDialogChoixLangue languages;
    languages.Show();
    seams::ProcessEvents();
    seams::MoveToDisplayOfScale(languages, other);
    ExpectScaled(languages,
                 {{&languages.OKBtn, "OK"}, {&languages.RadioGroupSelectLangue, "group"}},
                 "language dialog moved");
}

}  // namespace
