// The Qt backend's controls: push button, plain text edit and group box with radio buttons, on a
// form's client area.

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "platform/toolkit/Backend.h"
#include "platform/toolkit/qt/QtPeers.h"

namespace platform::backend {

namespace {

Peer<ControlPeer> Shown(QWidget* widget) {
    Peer<ControlPeer> peer(new ControlPeer);
    peer->Widget = widget;
    widget->show();
    return peer;
}

QPushButton* ButtonOf(ControlPeer& control) {
    return static_cast<QPushButton*>(control.Widget.data());
}
QPlainTextEdit* EditOf(ControlPeer& control) {
    return static_cast<QPlainTextEdit*>(control.Widget.data());
}

}  // namespace

void PeerDeleter::operator()(ControlPeer* peer) const {
    if (peer != nullptr) {
        delete peer->Widget.data();  // its radio buttons with it
        delete peer;
    }
}

Peer<ControlPeer> CreateButton(FormPeer& form, TButton& button) {
    auto* widget = new QPushButton(form.Client);
    QObject::connect(widget, &QPushButton::clicked, widget, [&button] { button.Click(); });
    return Shown(widget);
}

Peer<ControlPeer> CreateMemo(FormPeer& form) {
    auto* edit = new QPlainTextEdit(form.Client);
    edit->setReadOnly(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return Shown(edit);
}

Peer<ControlPeer> CreateRadioGroup(FormPeer& form, TRadioGroup& group) {
    Peer<ControlPeer> peer = Shown(new QGroupBox(form.Client));
    peer->Group = &group;
    return peer;
}

void SetBounds(ControlPeer& control, int left, int top, int width, int height) {
    control.Widget->setGeometry(left, top, width, height);
}

void SetVisible(ControlPeer& control, bool visible) {
    control.Widget->setVisible(visible);
}

void SetEnabled(ControlPeer& control, bool enabled) {
    control.Widget->setEnabled(enabled);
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
