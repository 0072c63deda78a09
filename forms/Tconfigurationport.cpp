#include "forms/Tconfigurationport.h"

#include <algorithm>

namespace {

// The dialog's texts, French first.
constexpr TextPair kCaption{{"Comfiguration du port série", "Serial port settings"}};
constexpr TextPair kGroupCaption{{"Port série", "Serial port"}};
constexpr TextPair kValidationCaption{{"Valider", "Valid"}};
constexpr TextPair kSearchCaption{{"Recherche des Ports", "ports searching (in progress)"}};

// Shown when the serial-port key cannot be read; the same in both languages.
constexpr const char* kNoSerialPort = " Pas de port serie";

// Layout, in pixels.
constexpr int kBorderWidth = 10;         // around the controls, inside the frame
constexpr int kDesignClientWidth = 251;  // before the first showing
constexpr int kDesignClientHeight = 49;  // before the first showing
constexpr int kButtonHeight = 25;        // both buttons
constexpr int kButtonTop = 24;           // both buttons, before the first showing
constexpr int kValidationWidth = 97;     // at least
constexpr int kSearchLeft = 104;         // when the validation button is as designed
constexpr int kSearchWidth = 147;        // at least
constexpr int kGapBetweenButtons = 7;    // between the validation and the search buttons
constexpr int kCaptionMargin = 20;       // added to a caption's text width, as on the main window
constexpr int kColumnWidth = 150;        // one column of radio buttons
constexpr int kPortsPerColumn = 10;      // at most this many ports to a column
constexpr int kExtraRowsOneColumn = 2;   // rows beyond the ports with a single column
constexpr int kRowsSeveralColumns = 12;  // rows with any other column count
constexpr int kRowPadding = 2;           // added to the font's pixel height for one row
constexpr int kGapAboveButtons = 10;     // between the radio group and the buttons

}  // namespace

TConfPort::TConfPort(platform::TForm* Owner)
    : platform::TForm(Owner),
      Validation(*this),
      RadioGroupPortSerie(*this),
      ButtonRecherchePort(*this) {
    BuildForm();
}

TConfPort::TConfPort(platform::TForm* Owner, platform::RegistrySource& registry)
    : platform::TForm(Owner),
      PortSearch(registry),
      Validation(*this),
      RadioGroupPortSerie(*this),
      ButtonRecherchePort(*this) {
    BuildForm();
}

void TConfPort::BuildForm() {
    SetCaption(kCaption.In(kFrench));
    SetBorderStyle(platform::bsDialog);
    SetBorderWidth(kBorderWidth);
    SetFormStyle(platform::fsStayOnTop);
    SetPosition(platform::poScreenCenter);
    SetFont({platform::kDefaultFontName, platform::kDefaultFontHeight});
    SetClientWidth(kDesignClientWidth);
    SetClientHeight(kDesignClientHeight);
    SetIcon(platform::TFormIcon::SerialPort);

    Validation.SetBounds(0, kButtonTop, kValidationWidth, kButtonHeight);
    Validation.OnClick = [this](platform::TObject* Sender) { ValidationClick(Sender); };
    RadioGroupPortSerie.SetBounds(3, 0, 89, 17);
    RadioGroupPortSerie.SetFont(Font());
    RadioGroupPortSerie.SetColumns(1);
    ButtonRecherchePort.SetBounds(kSearchLeft, kButtonTop, kSearchWidth, kButtonHeight);
    ButtonRecherchePort.OnClick = [this](platform::TObject* Sender) { FormShow(Sender); };

    OnShow = [this](platform::TObject* Sender) { FormShow(Sender); };
    OnDestroy = [this](platform::TObject* Sender) { FormDestroy(Sender); };
    OnAfterMonitorDpiChanged = [this](platform::TObject* /*Sender*/) { FitButtons(); };
    SetAutoSize(true);

    Language = kFrench;
    ApplyTexts();
    // PortList, SelectedIndex and PortNumber start empty, -1 and 0 with the port search; the
    // main window runs the first search.
}

void TConfPort::SetLanguage(LanguageIndex value) {
    if (value == Language || value >= kLanguageCount) {
        return;
    }
    Language = value;
    ApplyTexts();
}

void TConfPort::ApplyTexts() {
    SetCaption(kCaption.In(Language));
    RadioGroupPortSerie.SetCaption(kGroupCaption.In(Language));
    Validation.SetCaption(kValidationCaption.In(Language));
    ButtonRecherchePort.SetCaption(kSearchCaption.In(Language));
    FitButtons();
}

void TConfPort::FitButtons() {
    // "ports searching (in progress)" is wider than the search button's 147 pixels: a caption
    // that does not fit widens its button, and the search button keeps its gap to the other.
    Validation.SetWidth(
        std::max(kValidationWidth, TextWidth(Validation.Caption()) + kCaptionMargin));
    ButtonRecherchePort.SetLeft(Validation.Left() + Validation.Width() + kGapBetweenButtons);
    ButtonRecherchePort.SetWidth(
        std::max(kSearchWidth, TextWidth(ButtonRecherchePort.Caption()) + kCaptionMargin));
}

void TConfPort::FormShow(platform::TObject* /*Sender*/) {
    if (!SearchPorts()) {
        platform::MessageDlg(kNoSerialPort, platform::mtError, platform::mbOK, 0);
        // Posted rather than closed here: this handler runs while the dialog is being shown.
        platform::PostMessage(Handle(), platform::WM_CLOSE, 0, 0);
        return;
    }
    RadioGroupPortSerie.Items.Clear();
    for (int i = 0; i < PortList.Count(); ++i) {
        RadioGroupPortSerie.Items.Add(PortList[i]);
    }
    RadioGroupPortSerie.SetItemIndex(SelectedIndex);

    const int count = PortList.Count();
    const int columns = (count + kPortsPerColumn - 1) / kPortsPerColumn;
    RadioGroupPortSerie.SetColumns(columns);
    const int rows = columns == 1 ? count + kExtraRowsOneColumn : kRowsSeveralColumns;
    const int height =
        rows * (kRowPadding - RadioGroupPortSerie.Font().Height) + RadioGroupPortSerie.Top();
    Validation.SetTop(height + kGapAboveButtons);
    ButtonRecherchePort.SetTop(Validation.Top());
    RadioGroupPortSerie.SetHeight(height);
    RadioGroupPortSerie.SetWidth(columns * kColumnWidth);
}

void TConfPort::ValidationClick(platform::TObject* /*Sender*/) {
    const int item = RadioGroupPortSerie.ItemIndex();
    if (item >= 0) {
        // The port watch may have searched again since the group was filled, so the choice is
        // looked up in the current PortList by its text: SelectedIndex must always name an
        // entry of PortList. A port that has gone meanwhile is not taken.
        const std::string& text = RadioGroupPortSerie.Items[item];
        for (int i = 0; i < PortList.Count(); ++i) {
            if (PortList[i] == text) {
                PortNumber = PortNumberFromName(text);
                SelectedIndex = i;
                break;
            }
        }
    }
    Close();
}

void TConfPort::FormDestroy(platform::TObject* /*Sender*/) {
    // The list itself goes with the object; its entries and the choice that points into them
    // are dropped here, while the form is whole.
    PortList.Clear();
    SelectedIndex = -1;
    PortNumber = 0;
}
