/*
 * Tests the language-choice dialog TDialogChoixLangue: the texts each language gives, the parts
 * that never change with the language, and how clicking a radio item during ShowModal switches the
 * language. SetUp makes sure an application exists before any dialog is built. The seams helpers
 * read back what the toolkit shows and drive clicks, keys and the close box. As the cases pair
 * them, language 0 gives the French texts and language 1 the English ones.
 */
#include <gtest/gtest.h>

#include <functional>

#include "forms/DialogChoixLangue.h"
#include "tests/support/toolkit/application_environment.h"
#include "tests/support/toolkit/toolkit_testing.h"

using namespace platform;

namespace {

// The text shared by the form caption, its shown title and the radio group caption in each
// language.
constexpr const char* kFrench = "Choix de la Langue";
constexpr const char* kEnglish = "Language choice";

class LangueTest : public ::testing::Test {
  protected:
    void SetUp() override { seams::EnsureApplication(); }

    // The texts that never change with the language, and the resource's layout.
    static void ExpectFixedParts(const TDialogChoixLangue& dialog) {
        const TRadioGroup& group = dialog.RadioGroupSelectLangue;
        // ASSERT ends the helper early, so item 1 is never read from a shorter list.
        ASSERT_EQ(group.Items.Count(), 2);
        EXPECT_EQ(group.Items.Strings(0), "Français");
        EXPECT_EQ(group.Items.Strings(1), "English");
        EXPECT_EQ(seams::ShownItemText(group, 0), "Français");
        EXPECT_EQ(group.Columns(), 2);
        EXPECT_EQ(dialog.OKBtn.Caption(), "OK");
        EXPECT_EQ(dialog.OKBtn.ModalResult(), mrOk);
        EXPECT_TRUE(dialog.OKBtn.Default());
        EXPECT_EQ(seams::BoundsOf(dialog.OKBtn), (seams::Rect{71, 164, 75, 25}));
        EXPECT_EQ(seams::BoundsOf(group), (seams::Rect{8, 8, 201, 137}));
        EXPECT_EQ(dialog.ClientWidth(), 221);
        EXPECT_EQ(dialog.ClientHeight(), 198);
        EXPECT_EQ(dialog.BorderStyle(), bsDialog);
        EXPECT_EQ(dialog.Position(), poScreenCenter);
    }

    // The one language-dependent text is checked in three places: the stored caption, what the
    // toolkit shows as the title, and the group's caption.
    static void ExpectTexts(const TDialogChoixLangue& dialog, const char* text) {
        EXPECT_EQ(dialog.Caption(), text);
        EXPECT_EQ(seams::ShownCaption(dialog), text);
        EXPECT_EQ(dialog.RadioGroupSelectLangue.Caption(), text);
    }
};

TEST_F(LangueTest, EachLanguageSelectsItsButtonAndTextsTheRestStaysTheSame) {
    const struct {
        LanguageIndex Language;
        const char* Texts;
    } cases[] = {{0, kFrench}, {1, kEnglish}, {0, kFrench}};
    TDialogChoixLangue dialog;
    // A newly built dialog starts with language 0 and the French texts.
    ExpectTexts(dialog, kFrench);
    EXPECT_EQ(dialog.GetLanguage(), 0u);
    ExpectFixedParts(dialog);
    for (const auto& c : cases) {
        dialog.SetLanguage(c.Language);
        EXPECT_EQ(dialog.GetLanguage(), c.Language);
        // Exactly one item is checked: 1 - index names the other item.
        EXPECT_TRUE(
            seams::ItemChecked(dialog.RadioGroupSelectLangue, static_cast<int>(c.Language)));
        EXPECT_FALSE(
            seams::ItemChecked(dialog.RadioGroupSelectLangue, 1 - static_cast<int>(c.Language)));
        ExpectTexts(dialog, c.Texts);
        ExpectFixedParts(dialog);
    }
}

TEST_F(LangueTest, TheSameLanguageOrNoLanguageLeavesTheTextsAlone) {
    TDialogChoixLangue dialog;
    dialog.SetLanguage(1);
    // The marker shows whether a later SetLanguage rewrites the texts.
    dialog.SetCaption("marker");
    // 1 is the current language, while 2 and 0xFFFFFFFF name no language; none of them changes the
    // caption or GetLanguage.
    for (LanguageIndex value : {1u, 2u, 0xFFFFFFFFu}) {
        dialog.SetLanguage(value);
        EXPECT_EQ(dialog.Caption(), "marker") << value;
        EXPECT_EQ(dialog.GetLanguage(), 1u) << value;
    }
}

TEST_F(LangueTest, ClickingALanguageSwitchesTheTextsAtOnceAndAnyCloseKeepsIt) {
    const struct {
        const char* Name;
        std::function<void(TDialogChoixLangue&)> Close;
        // Closing with the box gives mrCancel, while OK and Enter give mrOk.
        TModalResult Expected;
    } cases[] = {
        {"close box", [](TDialogChoixLangue& d) { seams::PressCloseBox(d); }, mrCancel},
        {"OK", [](TDialogChoixLangue& d) { d.OKBtn.Click(); }, mrOk},
        {"Enter", [](TDialogChoixLangue& d) { seams::PressEnter(d); }, mrOk},
    };
    for (const auto& c : cases) {
        TDialogChoixLangue dialog;
        dialog.SetLanguage(1);  // opened while the main window is in English
        std::string openedWith;
        std::string afterClick;
        // The action runs while ShowModal is in progress, and the checks after ShowModal rely on
        // what it recorded.
        seams::ModalAction action([&](TForm&) {
            openedWith = dialog.Caption();
            seams::ClickItem(dialog.RadioGroupSelectLangue, 0);
            afterClick = dialog.Caption();
            ExpectFixedParts(dialog);
            c.Close(dialog);
        });
        EXPECT_EQ(dialog.ShowModal(), c.Expected) << c.Name;
        EXPECT_EQ(openedWith, kEnglish) << c.Name;
        // The click switches the texts at once, before the dialog closes.
        EXPECT_EQ(afterClick, kFrench) << c.Name;
        EXPECT_EQ(dialog.RadioGroupSelectLangue.Caption(), kFrench) << c.Name;
        // The clicked language is kept however the dialog closes, even when it is cancelled.
        EXPECT_EQ(dialog.GetLanguage(), 0u) << c.Name;
    }
}

}  // namespace
