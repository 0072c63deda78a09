// The Qt backend's application object, event loop, posted messages, timers, message boxes and
// sound.

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/toolkit/backend.h"
#include "platform/toolkit/qt/qt_peers.h"

namespace platform::backend {

namespace {

// The event type is registered once, at static initialisation, and identifies the messages posted
// by PostToForm.
const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage : public QEvent {
  public:
    PostedMessage(HWND target, const TMessage& message)
        : QEvent(kPostedMessageEvent), Target(target), Message(message) {}
    HWND Target;
    TMessage Message;
};

}  // namespace

void PeerDeleter::operator()(ApplicationPeer* peer) const {
    delete peer;
}
void PeerDeleter::operator()(TimerPeer* peer) const {
    delete peer;
}

bool MessagePump::event(QEvent* event) {
    if (event->type() != kPostedMessageEvent) {
        return QObject::event(event);
    }
    auto* posted = static_cast<PostedMessage*>(event);
    // The message is copied because Deliver takes a mutable reference while Qt owns the event.
    TMessage message = posted->Message;
    Access::Deliver(posted->Target, message);
    // The event is reported as handled even when no living form had the handle.
    return true;
}

Peer<ApplicationPeer> CreateApplication(int argc, char** argv, const std::string& name) {
    Peer<ApplicationPeer> peer(new ApplicationPeer);
    // A QApplication is created only if none exists yet. Otherwise the existing one is used and
    // App stays empty.
    if (QCoreApplication::instance() == nullptr) {
        // A negative argc counts as zero.
        peer->ArgStorage.assign(argv, argv + std::max(argc, 0));
        if (peer->ArgStorage.empty()) {
            // When there are no arguments, the given name becomes the program name.
            peer->ArgStorage.push_back(name);
        }
        for (std::string& arg : peer->ArgStorage) {
            // Argv points into ArgStorage's strings, which are not modified after this.
            // QApplication requires argc and argv to stay valid for as long as it lives, and the
            // peer owns them.
            peer->Argv.push_back(arg.data());
        }
        // Argv ends with a null entry that Argc does not count.
        peer->Argv.push_back(nullptr);
        peer->Argc = static_cast<int>(peer->ArgStorage.size());
        peer->App = std::make_unique<QApplication>(peer->Argc, peer->Argv.data());
        // Our own loops decide when the program ends, not the last window.
        peer->App->setQuitOnLastWindowClosed(false);
    }
    // The pump is created whether or not this call created the QApplication.
    peer->Pump = std::make_unique<MessagePump>();
    return peer;
}

void RunLoop(ApplicationPeer& application) {
    QEventLoop loop;
    // The pointer is set only while exec runs, so QuitLoop does nothing at other times.
    application.RunLoop = &loop;
    loop.exec();
    application.RunLoop = nullptr;
}

void QuitLoop(ApplicationPeer& application) {
    if (application.RunLoop != nullptr) {
        application.RunLoop->quit();
    }
}

void PostToForm(ApplicationPeer& application, FormPeer& /*form*/, HWND handle,
                const TMessage& message) {
    // Every message goes to the single pump, and the target handle travels inside the event. Qt
    // takes ownership of the event.
    QCoreApplication::postEvent(application.Pump.get(), new PostedMessage(handle, message));
}

// ---- Timers ---------------------------------------------------------------------------------

Peer<TimerPeer> CreateTimer(std::function<void()> fired) {
    Peer<TimerPeer> peer(new TimerPeer);
    // Single shot: the timer fires once per StartTimer.
    peer->Timer.setSingleShot(true);
    // Never early: a coarse timer may fire up to 5 % before its interval is up.
    peer->Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&peer->Timer, &QTimer::timeout, &peer->Timer, std::move(fired));
    return peer;
}

void StartTimer(TimerPeer& timer, unsigned ms) {
    // QTimer takes an int, so intervals above INT_MAX are capped.
    timer.Timer.start(static_cast<int>(std::min<unsigned>(ms, INT_MAX)));
}

void StopTimer(TimerPeer& timer) {
    timer.Timer.stop();
}

bool TimerActive(const TimerPeer& timer) {
    return timer.Timer.isActive();
}

// ---- Message boxes and sound ----------------------------------------------------------------

void ShowNativeMessageBox(const MessageBoxRequest& request) {
    QMessageBox box;
    box.setWindowTitle(QString::fromUtf8(request.Caption));
    box.setText(QString::fromUtf8(request.Text));
    switch (request.Icon) {
        case TMessageIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case TMessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case TMessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case TMessageIcon::Stop:
            box.setIcon(QMessageBox::Critical);
            break;
        case TMessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    for (const std::string& text : request.Buttons) {
        // Every button gets the accept role; which one is pressed is not returned.
        box.addButton(QString::fromUtf8(text), QMessageBox::AcceptRole);
    }
    box.exec();
}

void Beep(unsigned /*type*/) {
    // The type argument is ignored; every call plays the same beep.
    QApplication::beep();
}

}  // namespace platform::backend
