#pragma once

// The Qt backend's native side of each toolkit object. For the backend's own sources and for
// the toolkit's own tests; never for the forms.

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/toolkit.h"

namespace platform::backend {

struct FormPeer;

// A widget on a form's client area; a radio group also holds its buttons.
struct ControlPeer {
    FormPeer* Form = nullptr;
    QPointer<QWidget> Widget;
    std::vector<QPointer<QRadioButton>> Buttons;
    TRadioGroup* Group = nullptr;   // the radio group whose buttons these are
    std::unique_ptr<QObject> Keys;  // a radio group's arrow keys
};

// A top-level window and the client area the controls sit on.
struct FormPeer {
    QPointer<QWidget> Window;
    QPointer<QWidget> Client;
    QEventLoop* ModalLoop = nullptr;     // the running ShowModal loop, owned by its stack frame
    std::vector<ControlPeer*> Controls;  // in the tab order: the order they were made
};

// The widget of the control that the keyboard stops at: a radio group's selected button (else
// its first), or the control's own widget; null for a radio group without buttons.
QWidget* FocusTarget(const ControlPeer& control);

// Gives the focus to the next (or previous) enabled control in the form's tab order after the
// one that holds the widget from (from the start when none does); false when there is none.
bool MoveFocus(FormPeer& form, const QWidget* from, bool next);

// The program's icon, from the icon file the application was given.
QIcon ProgramIcon();

struct TimerPeer {
    QTimer Timer;
};

// Receives the posted window messages and hands each to Access::Deliver.
class MessagePump : public QObject {
  public:
    bool event(QEvent* event) override;
};

struct ApplicationPeer {
    std::vector<std::string> ArgStorage;
    std::vector<char*> Argv;
    int Argc = 0;
    std::unique_ptr<QApplication> App;  // null when another one already existed
    std::unique_ptr<MessagePump> Pump;  // declared after App: destroyed first
    QEventLoop* RunLoop = nullptr;      // the running Run loop, owned by its stack frame
};

QFont ToQFont(const TFont& font);

}  // namespace platform::backend
