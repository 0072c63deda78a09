/*
 * Drives the port settings dialog against the fixture's in-memory registry. Each test fills the
 * serial-ports key, builds a TConfPort over it, shows it modally with an action run inside, and
 * then checks captions, layout, the listed ports and what PortNumber and SelectedIndex hold
 * afterwards. Constructing the dialog reads nothing, and showing it searches the ports and lays
 * the radio group out by their count. A failed search shows an error and closes the dialog by
 * itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/confport/conf_port_test.h"

using namespace platform;

namespace {

using namespace confport_test;

TEST_F(ConfPortTest, ANewDialogIsTheResourcesAndSearchesNothing) {
    TConfPort dialog(nullptr, Registry);
    ExpectTexts(dialog, kFrench);
    EXPECT_EQ(dialog.Language, kFrench);
    EXPECT_EQ(dialog.BorderStyle(), bsDialog);
    EXPECT_EQ(dialog.BorderWidth(), 10);
    EXPECT_TRUE(dialog.AutoSize());
    EXPECT_EQ(dialog.FormStyle(), fsStayOnTop);
    EXPECT_EQ(dialog.Position(), poScreenCenter);
    EXPECT_EQ(dialog.RadioGroupPortSerie.Font().Height, -11);
    EXPECT_TRUE(seams::ShowsIcon(dialog));
    // Bounds read left, top, width, height: both buttons have top 24 and height 25, so the client
    // height is 24 + 25 = 49, and the search button ends at 104 + 147 = 251, the client width.
    EXPECT_EQ(seams::BoundsOf(dialog.Validation), (seams::Rect{0, 24, 97, 25}));
    EXPECT_EQ(seams::BoundsOf(dialog.RadioGroupPortSerie), (seams::Rect{3, 0, 89, 17}));
    EXPECT_EQ(seams::BoundsOf(dialog.ButtonRecherchePort), (seams::Rect{104, 24, 147, 25}));
    EXPECT_EQ(dialog.ClientWidth(), 251);
    EXPECT_EQ(dialog.ClientHeight(), 49);
    EXPECT_EQ(dialog.SelectedIndex, -1);
    EXPECT_EQ(dialog.PortNumber, 0);
    EXPECT_EQ(dialog.PortList.Count(), 0);
    // Openings() stays empty because the constructor opens no registry key; the search happens
    // only on showing or on an explicit call.
    EXPECT_TRUE(Registry.Openings().empty());
}

TEST_F(ConfPortTest, SetLanguageAppliesTheTextsOnlyForAnotherLanguage) {
    const struct {
        LanguageIndex Value;
        bool Applies;
        LanguageIndex After;
    } steps[] = {{0, false, 0}, {2, false, 0},           {1, true, 1}, {1, false, 1},
                 {2, false, 1}, {0xFFFFFFFFu, false, 1}, {0, true, 0}};
    // Steps run through SetLanguage in order. 0 and 1 are the two languages, while 2 and
    // 0xFFFFFFFF are out of range and leave Language and the captions untouched. Repeating the
    // current language is ignored too, so only the changes from 0 to 1 and from 1 to 0 apply the
    // texts.
    TConfPort dialog(nullptr, Registry);
    for (const auto& step : steps) {
        // Captions not from the table show whether the texts were applied again.
        dialog.SetCaption("marker");
        dialog.RadioGroupPortSerie.SetCaption("marker");
        dialog.Validation.SetCaption("marker");
        dialog.ButtonRecherchePort.SetCaption("marker");
        dialog.SetLanguage(step.Value);
        EXPECT_EQ(dialog.Language, step.After) << step.Value;
        if (step.Applies) {
            ExpectTexts(dialog, step.After);
        } else {
            EXPECT_EQ(dialog.Caption(), "marker") << step.Value;
            EXPECT_EQ(dialog.RadioGroupPortSerie.Caption(), "marker") << step.Value;
            EXPECT_EQ(dialog.Validation.Caption(), "marker") << step.Value;
            EXPECT_EQ(dialog.ButtonRecherchePort.Caption(), "marker") << step.Value;
        }
    }
}

// "ports searching (in progress)" does not fit the search button's 147 pixels: the button
// grows to its caption plus 20, as the main window's buttons do; French fits as designed.
TEST_F(ConfPortTest, ACaptionWiderThanItsButtonWidensIt) {
    TConfPort dialog(nullptr, Registry);
    const TButton& search = dialog.ButtonRecherchePort;
    dialog.SetLanguage(kEnglish);
    // In English the width becomes the larger of the designed 147 and the caption's text width
    // plus 20; Left stays 104, so the client width follows the button's right edge.
    EXPECT_EQ(search.Width(),
              std::max(147, dialog.TextWidth("ports searching (in progress)") + 20));
    EXPECT_GE(search.Width(), dialog.TextWidth(search.Caption()) + 20);
    EXPECT_EQ(search.Left(), 104);
    EXPECT_EQ(dialog.Validation.Width(), 97);
    EXPECT_EQ(dialog.ClientWidth(), search.Left() + search.Width());
    dialog.SetLanguage(kFrench);
    EXPECT_EQ(seams::BoundsOf(search), (seams::Rect{104, 24, 147, 25}));
    EXPECT_EQ(seams::BoundsOf(dialog.Validation), (seams::Rect{0, 24, 97, 25}));
}

TEST_F(ConfPortTest, ShowingLaysTheGroupOutByPortCount) {
    const struct {
        const char* Name;
        std::vector<Port> Ports;
        int Columns;  // as the group shows them
        int Height;
        int ButtonsTop;
        int Width;
        int Selected;
    } cases[] = {
        {"no port", PlainPorts(0), 1, 156, 166, 0, -1},
        {"1 port", PlainPorts(1), 1, 39, 49, 150, 0},
        {"2 ports", PlainPorts(2), 1, 52, 62, 150, 0},
        {"port and adapter", kPortAndAdapter, 1, 52, 62, 150, 1},
        {"10 ports", PlainPorts(10), 1, 156, 166, 150, 0},
        {"11 ports", PlainPorts(11), 2, 156, 166, 300, 0},
        {"25 ports", PlainPorts(25), 3, 156, 166, 450, 0},
    };
    // Height grows by 13 per item: 39 for one, 52 for two, up to 156 at ten. Past ten the items
    // spread over columns of at most ten, each 150 wide, so 11 ports give 2 columns and 300, and
    // 25 ports give 3 and 450. With no port the group keeps 156 and width 0.
    for (const auto& c : cases) {
        SetPorts(c.Ports);
        TConfPort dialog(nullptr, Registry);
        dialog.SetLanguage(kEnglish);
        ShowModal(dialog, [&] {
            const TRadioGroup& group = dialog.RadioGroupPortSerie;
            EXPECT_EQ(group.Items.Count(), static_cast<int>(c.Ports.size())) << c.Name;
            EXPECT_EQ(group.Columns(), c.Columns) << c.Name;
            EXPECT_EQ(group.Height(), c.Height) << c.Name;
            EXPECT_EQ(group.Width(), c.Width) << c.Name;
            EXPECT_EQ(group.Top(), 0) << c.Name;
            // Plain ports select the first item, port and adapter select the adapter at 1, and an
            // empty list leaves -1.
            EXPECT_EQ(group.ItemIndex(), c.Selected) << c.Name;
            EXPECT_EQ(group.ItemIndex(), dialog.SelectedIndex) << c.Name;
            if (c.Selected >= 0) {
                EXPECT_TRUE(seams::ItemChecked(group, c.Selected)) << c.Name;
            }
            for (const TButton* button : {&dialog.Validation, &dialog.ButtonRecherchePort}) {
                // The buttons sit 10 below the group's bottom: 39 + 10 = 49 for one port, and 156
                // + 10 = 166 from ten ports on.
                EXPECT_EQ(button->Top(), c.ButtonsTop) << c.Name;
                EXPECT_EQ(button->Height(), 25) << c.Name;
            }
            EXPECT_EQ(dialog.Validation.Left(), 0) << c.Name;
            EXPECT_EQ(dialog.ButtonRecherchePort.Left(), 104) << c.Name;
            // The window fits around the controls, with the border outside them.
            const TButton& search = dialog.ButtonRecherchePort;
            // The group starts at left 3, so a wide group, 3 + 450 = 453 for 25 ports, outgrows
            // the search button's right edge and sets the width.
            EXPECT_EQ(dialog.ClientWidth(), std::max(search.Left() + search.Width(), 3 + c.Width))
                << c.Name;
            EXPECT_EQ(dialog.ClientHeight(), c.ButtonsTop + 25) << c.Name;
            EXPECT_EQ(seams::WindowBounds(dialog).Width, dialog.ClientWidth() + 20) << c.Name;
            EXPECT_EQ(seams::WindowBounds(dialog).Height, dialog.ClientHeight() + 20) << c.Name;
            CloseBox(dialog);
        });
    }
    SetPorts(kPortAndAdapter);
    TConfPort dialog(nullptr, Registry);
    ShowModal(dialog, [&] { CloseBox(dialog); });
    EXPECT_EQ(ItemsOf(dialog.RadioGroupPortSerie),
              (std::vector<std::string>{"COM1", "COM4 : KELDRAN"}));
}

// What the dialog leaves behind for each way of ending it, also when the port watch searched
// again while it was open.
TEST_F(ConfPortTest, ValidationTakesTheSelectedPortStillListedAndAlwaysCloses) {
    const struct {
        const char* Name;
        std::vector<Port> Shown;
        std::optional<std::vector<Port>> WatchSees;  // ports at a watch tick before the press
        int Select;                                  // item clicked; -1: none
        bool Validate;                               // else the close box
        int PortNumber;
        int SelectedIndex;
    } cases[] = {
        {"validate COM1", kPortAndAdapter, std::nullopt, 0, true, 1, 0},
        {"close box keeps the search's choice", kPortAndAdapter, std::nullopt, 0, false, 4, 1},
        {"validate with no item", {}, PlainPorts(2), -1, true, 1, 0},
        {"chosen port moved up the list", PlainPorts(3), std::vector<Port>{{"s", "COM3"}}, 2, true,
         3, 0},
        {"chosen port gone", PlainPorts(3), PlainPorts(1), 2, true, 1, 0},
    };
    // The watch step rewrites the registry and calls PortChanged between the click and the press,
    // so the choice must survive a new search. A clicked COM3 that moves to the top ends at index
    // 0, and a vanished one falls back to the first port. The close box commits nothing from the
    // click and keeps the adapter the search preselected, port 4 at index 1.
    for (const auto& c : cases) {
        SetPorts(c.Shown);
        TConfPort dialog(nullptr, Registry);
        seams::MessageBoxRecorder boxes;
        const TModalResult result = ShowModal(dialog, [&] {
            if (c.Select >= 0) {
                seams::ClickItem(dialog.RadioGroupPortSerie, c.Select);
            }
            if (c.WatchSees) {
                SetPorts(*c.WatchSees);
                dialog.PortChanged();
            }
            if (c.Validate) {
                dialog.Validation.Click();
            } else {
                CloseBox(dialog);
            }
        });
        // Every way of ending returns mrCancel, Validation included, and no message box appears.
        EXPECT_EQ(result, mrCancel) << c.Name;
        EXPECT_TRUE(boxes.Boxes.empty()) << c.Name;
        EXPECT_EQ(dialog.PortNumber, c.PortNumber) << c.Name;
        EXPECT_EQ(dialog.SelectedIndex, c.SelectedIndex) << c.Name;
        // The choice names an entry of PortList, so the queries never index outside it.
        ASSERT_LT(dialog.SelectedIndex, dialog.PortList.Count()) << c.Name;
        // PortNumberFromName of the chosen entry must give back PortNumber, so the number and the
        // index never disagree.
        EXPECT_EQ(TConfPort::PortNumberFromName(dialog.PortList[dialog.SelectedIndex]),
                  dialog.PortNumber)
            << c.Name;
        EXPECT_NO_THROW(dialog.IsMakerAdapter()) << c.Name;
    }
}

TEST_F(ConfPortTest, SearchButtonFindsAnAdapterPluggedInMeanwhileAndResizes) {
    SetPorts(PlainPorts(1));
    TConfPort dialog(nullptr, Registry);
    int heightBefore = 0;
    ShowModal(dialog, [&] {
        // With one port the group is 39 high and the buttons sit at 49, so the client height is 49
        // + 25 = 74.
        heightBefore = dialog.ClientHeight();
        SetPorts(kPortAndAdapter);
        // The click searches again while the dialog is shown: the adapter is found and selected,
        // and the group grows to 52, which moves the buttons to 62.
        dialog.ButtonRecherchePort.Click();
        EXPECT_EQ(ItemsOf(dialog.RadioGroupPortSerie),
                  (std::vector<std::string>{"COM1", "COM4 : KELDRAN"}));
        EXPECT_EQ(dialog.RadioGroupPortSerie.ItemIndex(), 1);
        EXPECT_EQ(dialog.RadioGroupPortSerie.Height(), 52);
        CloseBox(dialog);
    });
    EXPECT_EQ(heightBefore, 49 + 25);
    EXPECT_EQ(dialog.ClientHeight(), 62 + 25);
    EXPECT_EQ(dialog.PortNumber, 4);
    EXPECT_TRUE(dialog.IsMakerAdapter());
}

TEST_F(ConfPortTest, AFailedSearchTellsTheUserThenClosesLeavingTheGroupAlone) {
    for (const LanguageIndex language : {kFrench, kEnglish}) {
        SetPorts(kPortAndAdapter);
        TConfPort dialog(nullptr, Registry);
        dialog.SetLanguage(language);
        // The first show fills the group from a readable key; only then is the key made
        // unreadable, so the second search fails.
        ShowModal(dialog, [&] { CloseBox(dialog); });

        Registry.AddKey(kSerialPortsKey).infoReadable = false;
        seams::MessageBoxRecorder boxes;
        // Nothing closes the dialog from the test: only the posted message can.
        EXPECT_EQ(ShowModal(dialog, [] {}), mrCancel) << language;
        ASSERT_EQ(boxes.Boxes.size(), 1u) << language;
        // The box shows these French texts whatever the dialog's language.
        EXPECT_EQ(boxes.Boxes[0].Caption, "Erreur");
        EXPECT_EQ(boxes.Boxes[0].Text, " Pas de port serie");
        EXPECT_EQ(boxes.Boxes[0].Icon, TMessageIcon::Stop);
        EXPECT_EQ(boxes.Boxes[0].Buttons, std::vector<std::string>{"OK"});
        EXPECT_FALSE(dialog.Visible());
        // After the failed search PortNumber reads 0, while the group still lists and selects what
        // the first search found.
        EXPECT_EQ(dialog.PortNumber, 0);
        EXPECT_EQ(ItemsOf(dialog.RadioGroupPortSerie),
                  (std::vector<std::string>{"COM1", "COM4 : KELDRAN"}));
        EXPECT_EQ(dialog.RadioGroupPortSerie.ItemIndex(), 1);
        // Restored so the next pass's first show can read the key again.
        Registry.AddKey(kSerialPortsKey).infoReadable = true;
    }
}

TEST_F(ConfPortTest, DestroyingTheDialogDropsThePorts) {
    SetPorts(kPortAndAdapter);
    TFormPtr<TConfPort> dialog(new TConfPort(nullptr, Registry));
    // SearchPorts fills PortList without showing the dialog; DoDestroy then empties the list and
    // resets the choice to -1, so HasPort is false.
    ASSERT_TRUE(dialog->SearchPorts());
    dialog->DoDestroy();
    EXPECT_EQ(dialog->PortList.Count(), 0);
    EXPECT_EQ(dialog->SelectedIndex, -1);
    EXPECT_FALSE(dialog->HasPort());
}

}  // namespace
