// Buttons, memo and radio group on a form's client area: their state and rules, whatever the
// backend.

#include <algorithm>

#include "platform/toolkit/backend.h"
#include "platform/toolkit/toolkit.h"

namespace platform {

namespace {

// Message of a string list asked for an index outside the list, as the framework words it.
EStringListError ListIndexError(int index) {
    // TMemoLines::operator[] and TRadioItems::Strings both throw this for an index below zero or
    // at or past Count(). The index is written into the message in decimal, so index 5 ends in
    // "(5)".
    return EStringListError("Index de liste hors limites (" + std::to_string(index) + ")");
}

// Inner margins of a radio group around its buttons, in pixels.
constexpr int kRadioLeftMargin = 8;    // left of the first column
constexpr int kRadioRightMargin = 2;   // right of the last column
// This gap is added to the font's line height to give the caption band that
// TRadioGroup::ArrangeButtons places the first row below.
constexpr int kRadioCaptionGap = 4;    // below the caption line
constexpr int kRadioBottomMargin = 4;  // below the last row

}  // namespace

// ---- TControl -------------------------------------------------------------------------------

TControl::TControl(TForm& owner) : Form(owner), FontValue(owner.Font()) {
    // The control registers itself in the list that ControlsChanged, EnterPressed and ScaleChanged
    // walk. The destructor removes it again, so the list holds only living controls.
    Form.Controls.push_back(this);
}

void TControl::Attach(backend::Peer<backend::ControlPeer> peer) {
    // All members below dereference PeerPtr. Each derived constructor therefore calls Attach
    // before any setter runs.
    PeerPtr = std::move(peer);
}

TControl::~TControl() {
    auto& controls = Form.Controls;
    // Erase-remove drops every entry equal to this pointer, duplicates included.
    controls.erase(std::remove(controls.begin(), controls.end(), this), controls.end());
}

void TControl::SetBounds(int left, int top, int width, int height) {
    LeftPx = left;
    TopPx = top;
    // Negative sizes are stored as zero, while the position is kept as given. For example,
    // SetBounds(10, -5, -3, 20) keeps top -5 and stores width 0.
    WidthPx = std::max(0, width);
    HeightPx = std::max(0, height);
    backend::SetBounds(*PeerPtr, LeftPx, TopPx, WidthPx, HeightPx);
    // BoundsChanged lets a control lay out its inside at the new size. After that, the form's auto
    // size may grow or shrink the client area to the new right and bottom edges.
    BoundsChanged();
    Form.ControlsChanged();
}

void TControl::SetLeft(int value) {
    // Each single-edge setter passes the other three current values through SetBounds, so all of
    // them share the same clamping, backend call and notifications.
    SetBounds(value, Top(), Width(), Height());
}
void TControl::SetTop(int value) {
    SetBounds(Left(), value, Width(), Height());
}
void TControl::SetWidth(int value) {
    SetBounds(Left(), Top(), value, Height());
}
void TControl::SetHeight(int value) {
    SetBounds(Left(), Top(), Width(), value);
}

void TControl::SetVisible(bool value) {
    VisibleFlag = value;
    backend::SetVisible(*PeerPtr, value);
    // Auto size counts only visible controls, so the form must hear of this change. SetEnabled
    // does not affect auto size and does not notify the form.
    Form.ControlsChanged();
}

void TControl::SetEnabled(bool value) {
    EnabledFlag = value;
    backend::SetEnabled(*PeerPtr, value);
}

void TControl::SetFont(const TFont& font) {
    FontValue = font;
    backend::SetFont(*PeerPtr, font);
    // The line height changes with the font, and the radio group's layout depends on that line
    // height.
    BoundsChanged();
}

void TControl::SetFocus() {
    // A hidden or disabled control is not given the focus; the call does nothing.
    if (EnabledFlag && VisibleFlag) {
        backend::SetFocus(*PeerPtr);
    }
}

bool TControl::Focused() const {
    // The answer comes from the backend on each call; no flag is kept here.
    return backend::HasFocus(*PeerPtr);
}

// ---- TButton --------------------------------------------------------------------------------

TButton::TButton(TForm& owner) : TControl(owner) {
    // The backend keeps a reference to this button so that a native click calls Click.
    Attach(backend::CreateButton(backend::Access::Of(owner), *this));
}

void TButton::SetCaption(const std::string& text) {
    CaptionText = text;
    backend::SetText(Native(), text);
}

void TButton::SetDefault(bool value) {
    DefaultFlag = value;
    backend::SetDefault(Native(), value);
}

void TButton::Click() {
    // Click can also be reached from EnterPressed or from code, so the enabled and visible check
    // is repeated here.
    if (!Enabled() || !Visible()) {
        return;
    }
    if (ModalResultValue != mrNone) {
        // The result is set before the handler runs, so the handler can read it or replace it.
        Owner().SetModalResult(ModalResultValue);
    }
    if (OnClick) {
        // A copy is called, so the handler may reassign or clear OnClick while it runs.
        const TNotifyEvent handler = OnClick;
        CallEventHandler([&] { handler(this); });
    }
}

// ---- TMemo ----------------------------------------------------------------------------------

TMemo::TMemo(TForm& owner) : TControl(owner) {
    Attach(backend::CreateMemo(backend::Access::Of(owner)));
}

void TMemoLines::Add(const std::string& line) {
    // The lines are kept here as well, so Count and operator[] never ask the widget.
    Items.push_back(line);
    backend::AppendLine(backend::Access::Of(Memo), line);
}

const std::string& TMemoLines::operator[](int index) const {
    // With 3 lines, index 3 or -1 throws.
    if (index < 0 || index >= Count()) {
        throw ListIndexError(index);
    }
    return Items[static_cast<std::size_t>(index)];
}

void TMemoLines::Clear() {
    Items.clear();
    backend::ClearLines(backend::Access::Of(Memo));
}

// ---- TRadioGroup ----------------------------------------------------------------------------

void TRadioItems::Add(const std::string& text) {
    Items.push_back(text);
    // Every Add rebuilds, lays out and re-checks all buttons, so adding n items does n rebuilds.
    Group.RebuildButtons();
}

void TRadioItems::Clear() {
    Items.clear();
    // No item is selected after clearing.
    Group.Index = -1;
    Group.RebuildButtons();
}

const std::string& TRadioItems::Strings(int index) const {
    if (index < 0 || index >= Count()) {
        throw ListIndexError(index);
    }
    return Items[static_cast<std::size_t>(index)];
}

TRadioGroup::TRadioGroup(TForm& owner) : TControl(owner) {
    Attach(backend::CreateRadioGroup(backend::Access::Of(owner), *this));
}

void TRadioGroup::SetCaption(const std::string& text) {
    CaptionText = text;
    backend::SetText(Native(), text);
}

void TRadioGroup::SetItemIndex(int value) {
    // The value is clamped to the range -1 to Count()-1, where -1 means none. With 3 items, 7
    // becomes 2 and -9 becomes -1. With no items, every value becomes -1.
    Index = std::clamp(value, -1, Items.Count() - 1);
    ShowSelection();
}

void TRadioGroup::SetColumns(int value) {
    // At least one column is kept, so ArrangeButtons never divides by zero.
    ColumnCount = std::clamp(value, 1, kMaxColumns);
    ArrangeButtons();
}

void TRadioGroup::BoundsChanged() {
    ArrangeButtons();
}

void TRadioGroup::RebuildButtons() {
    std::vector<std::string> texts;
    for (int i = 0; i < Items.Count(); ++i) {
        texts.push_back(Items.Strings(i));
    }
    backend::SetRadioButtons(Native(), texts);
    // A selection past the new end moves to the last item. For example, Index 4 with 3 items
    // becomes 2, and with no items it becomes -1.
    Index = std::min(Index, Items.Count() - 1);
    ArrangeButtons();
    ShowSelection();
}

void TRadioGroup::ArrangeButtons() {
    const int count = Items.Count();
    // With no items there is nothing to place, and this return also keeps rows from being zero in
    // the division below.
    if (count == 0) {
        return;
    }
    // This is a ceiling division: 5 items in 2 columns give 3 rows. Buttons fill column by column,
    // with the column i / rows and the row i % rows.
    const int rows = (count + ColumnCount - 1) / ColumnCount;
    const int captionHeight =
        backend::LineHeight(backend::Access::Of(Owner()), Font()) + kRadioCaptionGap;
    const int innerWidth = std::max(0, Width() - kRadioLeftMargin - kRadioRightMargin);
    const int innerHeight = std::max(0, Height() - captionHeight - kRadioBottomMargin);
    const int columnWidth = innerWidth / ColumnCount;
    // Take Width 200, Height 101 and a caption height of 20 (16 + 4). Then innerWidth is 190 and
    // columnWidth is 95; innerHeight is 77, rowHeight is 25 and the remainder is 2, so top = 20 +
    // 1 = 21.
    const int rowHeight = innerHeight / rows;
    const int top = captionHeight + (innerHeight % rows) / 2;
    for (int i = 0; i < count; ++i) {
        // In that example, item 4 of 5 falls in column 1 and row 1, so it is placed at left 8 + 95
        // = 103 and top 21 + 25 = 46.
        backend::PlaceRadioButton(Native(), i, kRadioLeftMargin + (i / rows) * columnWidth,
                                  top + (i % rows) * rowHeight, columnWidth, rowHeight);
    }
}

void TRadioGroup::ShowSelection() {
    for (int i = 0; i < Items.Count(); ++i) {
        // The backend buttons are not auto-exclusive, so this loop decides every check. At most
        // one button is checked, and none when Index is -1.
        backend::CheckRadioButton(Native(), i, i == Index);
    }
}

void TRadioGroup::UserSelected(int index) {
    // Whether the selection changed is taken before Index is overwritten. Clicking the button that
    // is already selected only redraws the checks and does not call OnClick.
    const bool changed = index != Index;
    Index = index;
    ShowSelection();
    if (changed && OnClick) {
        const TNotifyEvent handler = OnClick;
        CallEventHandler([&] { handler(this); });
    }
}

}  // namespace platform
