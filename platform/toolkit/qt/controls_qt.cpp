// The Qt backend's controls: push button, plain text edit and group box with radio buttons, on a
// form's client area.

#include <QGroupBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>

#include "platform/toolkit/backend.h"
#include "platform/toolkit/qt/qt_peers.h"

namespace platform::backend {

namespace {

Peer<ControlPeer> Shown(FormPeer& form, QWidget* widget) {
    Peer<ControlPeer> peer(new ControlPeer);
    peer->Form = &form;
    peer->Widget = widget;
    widget->show();
    form.Controls.push_back(peer.get());
    return peer;
}

// The arrow keys of a radio group, as in a dialog box: they move to the previous or the next
// button, round the group, and select it.
class RadioKeys : public QObject {
  public:
    explicit RadioKeys(ControlPeer& group) : Group(group) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        int step = 0;
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Left:
                step = -1;
                break;
            case Qt::Key_Down:
            case Qt::Key_Right:
                step = 1;
                break;
            default:
                return false;
        }
        auto& buttons = Group.Buttons;
        const auto at = std::find(buttons.begin(), buttons.end(), watched);
        if (at == buttons.end()) {
            return false;
        }
        const auto count = static_cast<int>(buttons.size());
        const int index = (static_cast<int>(at - buttons.begin()) + step + count) % count;
        QRadioButton* next = buttons[static_cast<std::size_t>(index)];
        next->setFocus(Qt::TabFocusReason);
        if (!next->isChecked()) {
            next->click();
        }
        return true;
    }

  private:
    ControlPeer& Group;
};

QPushButton* ButtonOf(ControlPeer& control) {
    return static_cast<QPushButton*>(control.Widget.data());
}
QPlainTextEdit* EditOf(ControlPeer& control) {
    return static_cast<QPlainTextEdit*>(control.Widget.data());
}

}  // namespace

void PeerDeleter::operator()(ControlPeer* peer) const {
    if (peer != nullptr) {
        auto& controls = peer->Form->Controls;
        controls.erase(std::remove(controls.begin(), controls.end(), peer), controls.end());
        delete peer->Widget.data();  // its radio buttons with it
        delete peer;
    }
}

QWidget* FocusTarget(const ControlPeer& control) {
    if (control.Group == nullptr) {
        return control.Widget;
    }
    for (const QPointer<QRadioButton>& button : control.Buttons) {
        if (button->isChecked()) {
            return button;
        }
    }
    return control.Buttons.empty() ? nullptr : control.Buttons.front().data();
}

Peer<ControlPeer> CreateButton(FormPeer& form, TButton& button) {
    auto* widget = new QPushButton(form.Client);
    QObject::connect(widget, &QPushButton::clicked, widget, [&button] { button.Click(); });
    return Shown(form, widget);
}

Peer<ControlPeer> CreateMemo(FormPeer& form) {
    auto* edit = new QPlainTextEdit(form.Client);
    edit->setReadOnly(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The memo takes the focus and passes Tab on: the user only reads it.
    edit->setTabChangesFocus(true);
    return Shown(form, edit);
}

Peer<ControlPeer> CreateRadioGroup(FormPeer& form, TRadioGroup& group) {
    Peer<ControlPeer> peer = Shown(form, new QGroupBox(form.Client));
    peer->Group = &group;
    peer->Keys = std::make_unique<RadioKeys>(*peer);
    return peer;
}

void SetBounds(ControlPeer& control, int left, int top, int width, int height) {
    control.Widget->setGeometry(left, top, width, height);
}

void SetVisible(ControlPeer& control, bool visible) {
    control.Widget->setVisible(visible);
}

void SetEnabled(ControlPeer& control, bool enabled) {
    QWidget* window = control.Form->Window;
    const QWidget* focus = window->focusWidget();
    const bool hadFocus = !enabled && focus != nullptr &&
                          (focus == control.Widget || control.Widget->isAncestorOf(focus));
    control.Widget->setEnabled(enabled);
    // Qt hands the focus on from a widget disabled itself, but drops it from one inside a
    // disabled group: either way the next enabled control in the tab order gets it, so that
    // the keyboard always has something to act on.
    const QWidget* now = window->focusWidget();
    if (hadFocus && (now == nullptr || !now->isEnabled() || !now->hasFocus())) {
        MoveFocus(*control.Form, control.Widget, true);
    }
}

void SetFont(ControlPeer& control, const TFont& font) {
    control.Widget->setFont(ToQFont(font));
}

void SetText(ControlPeer& control, const std::string& text) {
    if (auto* box = qobject_cast<QGroupBox*>(control.Widget.data())) {
        box->setTitle(QString::fromUtf8(text));
    } else if (auto* button = qobject_cast<QPushButton*>(control.Widget.data())) {
        button->setText(QString::fromUtf8(text));
    }
}

void SetDefault(ControlPeer& button, bool value) {
    ButtonOf(button)->setDefault(value);
}

void SetFocus(ControlPeer& control) {
    // A window that is not active gives the focus to this widget when it is activated.
    if (QWidget* target = FocusTarget(control)) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

bool HasFocus(const ControlPeer& control) {
    if (control.Widget->hasFocus()) {
        return true;
    }
    return std::any_of(control.Buttons.begin(), control.Buttons.end(),
                       [](const QPointer<QRadioButton>& button) { return button->hasFocus(); });
}

void AppendLine(ControlPeer& memo, const std::string& line) {
    QPlainTextEdit* edit = EditOf(memo);
    edit->appendPlainText(QString::fromUtf8(line));
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

void ClearLines(ControlPeer& memo) {
    EditOf(memo)->clear();
}

void SetRadioButtons(ControlPeer& group, const std::vector<std::string>& texts) {
    auto& buttons = group.Buttons;
    while (buttons.size() > texts.size()) {
        delete buttons.back().data();
        buttons.pop_back();
    }
    while (buttons.size() < texts.size()) {
        const int index = static_cast<int>(buttons.size());
        auto* button = new QRadioButton(group.Widget);
        // Selection is kept by the group itself, so a click never clears the checked button.
        button->setAutoExclusive(false);
        TRadioGroup* owner = group.Group;
        QObject::connect(button, &QRadioButton::clicked, button,
                         [owner, index] { Access::RadioClicked(*owner, index); });
        button->installEventFilter(group.Keys.get());
        button->show();
        buttons.emplace_back(button);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        buttons[i]->setText(QString::fromUtf8(texts[i]));
    }
}

void PlaceRadioButton(ControlPeer& group, int index, int left, int top, int width, int height) {
    group.Buttons[static_cast<std::size_t>(index)]->setGeometry(left, top, width, height);
}

void CheckRadioButton(ControlPeer& group, int index, bool checked) {
    group.Buttons[static_cast<std::size_t>(index)]->setChecked(checked);
}

}  // namespace platform::backend
