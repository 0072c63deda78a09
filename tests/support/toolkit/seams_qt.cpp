// The test seams over Qt: the offscreen platform, Qt's event queue, and what the widgets show.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPixmap>
#include <QTimer>

#include "platform/toolkit/Backend.h"
#include "platform/toolkit/qt/QtPeers.h"
#include "tests/support/toolkit/toolkit_testing.h"

namespace platform::seams {

using backend::Access;

namespace {

Rect RectOf(const QRect& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

QRadioButton* ItemButton(const TRadioGroup& group, int index) {
    return Access::Of(group).Buttons.at(static_cast<std::size_t>(index)).data();
}

}  // namespace

void EnsureApplication() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application().Initialize(0, nullptr);
}

void ProcessEvents() {
    QCoreApplication::processEvents();
}

void DeliverPostedMessages() {
    QCoreApplication::sendPostedEvents();
}

Rect WindowBounds(const TForm& form) {
    return RectOf(Access::Of(form).Window->geometry());
}

Rect ShownBounds(const TControl& control) {
    const QWidget* widget = Access::Of(control).Widget;
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    return {origin.x(), origin.y(), widget->width(), widget->height()};
}

std::string ShownCaption(const TForm& form) {
    return Access::Of(form).Window->windowTitle().toStdString();
}

bool ShowsIcon(const TForm& form) {
    return !Access::Of(form).Window->windowIcon().isNull();
}

std::string ShownText(const TControl& control) {
    const QWidget* widget = Access::Of(control).Widget;
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
        return box->title().toStdString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text().toStdString();
    }
    return {};
}

std::string ShownItemText(const TRadioGroup& group, int index) {
    return ItemButton(group, index)->text().toStdString();
}

bool ItemChecked(const TRadioGroup& group, int index) {
    return ItemButton(group, index)->isChecked();
}

Rect ItemBounds(const TRadioGroup& group, int index) {
    return RectOf(ItemButton(group, index)->geometry());
}

bool SaveScreenshot(const TForm& form, const std::string& path) {
    return Access::Of(form).Window->grab().save(QString::fromStdString(path), "PNG");
}

void ClickItem(TRadioGroup& group, int index) {
    ItemButton(group, index)->click();
}

void PressCloseBox(TForm& form) {
    Access::Of(form).Window->close();
}

void PressEnter(TForm& form) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(Access::Of(form).Window, &enter);
}

struct LoopTimer::Native {
    QTimer Timer;
};

LoopTimer::LoopTimer(unsigned ms, Repeat repeat, std::function<void()> action)
    : Peer(std::make_unique<Native>()) {
    Peer->Timer.setSingleShot(repeat == Once);
    QObject::connect(&Peer->Timer, &QTimer::timeout, &Peer->Timer, std::move(action));
    Peer->Timer.start(static_cast<int>(ms));
}

LoopTimer::~LoopTimer() = default;

struct EventLoop::Native {
    QEventLoop Loop;
    QTimer GiveUp;
};

EventLoop::EventLoop() : Peer(std::make_unique<Native>()) {
    Peer->GiveUp.setSingleShot(true);
    QObject::connect(&Peer->GiveUp, &QTimer::timeout, &Peer->Loop, &QEventLoop::quit);
}

EventLoop::~EventLoop() = default;

void EventLoop::Run(unsigned giveUpMs) {
    Peer->GiveUp.start(static_cast<int>(giveUpMs));
    Peer->Loop.exec();
    Peer->GiveUp.stop();
}

void EventLoop::Quit() {
    Peer->Loop.quit();
}

}  // namespace platform::seams
