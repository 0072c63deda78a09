/*
 * Builds the language dialog in code: an OK button that closes it with mrOk, and a two-column
 * radio group of language names with the first selected. The selected item index is the language,
 * and ApplyTexts sets the title and group caption from it, so it runs at construction, in
 * SetLanguage and on each click.
 */
#include "forms/DialogChoixLangue.h"

namespace {

// The dialog's texts, French first.
constexpr TextPair kTitle{{"Choix de la Langue", "Language choice"}};
constexpr TextPair kGroupCaption{{"Choix de la Langue", "Language choice"}};

}  // namespace

TDialogChoixLangue::TDialogChoixLangue(platform::TForm* Owner)
    : platform::TForm(Owner), OKBtn(*this), RadioGroupSelectLangue(*this) {
    SetBorderStyle(platform::bsDialog);
    SetPosition(platform::poScreenCenter);
    SetClientWidth(221);
    SetClientHeight(198);
    // This caption and the group's placeholder caption are replaced by ApplyTexts at the end of
    // construction.
    SetCaption("Dialogue");

    OKBtn.SetBounds(71, 164, 75, 25);
    OKBtn.SetCaption("OK");
    OKBtn.SetDefault(true);
    OKBtn.SetModalResult(platform::mrOk);

    RadioGroupSelectLangue.SetBounds(8, 8, 201, 137);
    RadioGroupSelectLangue.SetCaption("RadioGroupSelectLangue");
    RadioGroupSelectLangue.OnClick = [this](platform::TObject* Sender) {
        RadioGroupSelectLangueClick(Sender);
    };

    // The item names are the languages' own and are never translated.
    RadioGroupSelectLangue.Items.Add("Français");
    RadioGroupSelectLangue.Items.Add("English");
    RadioGroupSelectLangue.SetItemIndex(0);
    RadioGroupSelectLangue.SetColumns(2);
    ApplyTexts();
}

void TDialogChoixLangue::SetLanguage(LanguageIndex Value) {
    // Values past the last language are ignored, so the item index never leaves the two items; an
    // unchanged value skips re-applying texts.
    if (Value >= kLanguageCount || Value == GetLanguage()) {
        return;
    }
    RadioGroupSelectLangue.SetItemIndex(static_cast<int>(Value));
    ApplyTexts();
}

LanguageIndex TDialogChoixLangue::GetLanguage() const {
    return static_cast<LanguageIndex>(RadioGroupSelectLangue.ItemIndex());
}

void TDialogChoixLangue::ApplyTexts() {
    const LanguageIndex language = GetLanguage();
    SetCaption(kTitle.In(language));
    RadioGroupSelectLangue.SetCaption(kGroupCaption.In(language));
}

void TDialogChoixLangue::RadioGroupSelectLangueClick(platform::TObject* /*Sender*/) {
    ApplyTexts();
}
