// The test seams over Qt: the offscreen platform, Qt's event queue, and what the widgets show.

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <cmath>

#include "platform/toolkit/backend.h"
#include "platform/toolkit/qt/qt_peers.h"
#include "tests/support/toolkit/toolkit_testing.h"

// Offers a key to the shortcuts of the window it is typed in (a button's "&" letter among
// them), as the window system's keyboard does before the key reaches a widget; true when one
// took it. Qt's own, which its test library declares.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace platform::seams {

using backend::Access;

namespace {

constexpr int kAnimatedClickMs = 200;  // a button pressed by its shortcut clicks after 100 ms

// The window's ratio of display pixels to Qt's device-independent ones.
double RatioOf(const QWidget* widget) {
    return widget->window()->devicePixelRatioF();
}

// A rectangle in device-independent pixels, in the display's: its edges scaled.
Rect DisplayRect(const QRect& rect, double ratio) {
    const auto at = [ratio](int value) { return static_cast<int>(std::lround(value * ratio)); };
    return {at(rect.x()), at(rect.y()), at(rect.x() + rect.width()) - at(rect.x()),
            at(rect.y() + rect.height()) - at(rect.y())};
}

// The text as drawn: "&" marks the next letter and is not drawn, "&&" is drawn as "&".
QString DrawnText(const QString& text) {
    QString drawn;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        drawn += text[i];
    }
    return drawn;
}

int DisplayTextWidth(const QWidget* widget, const QString& text) {
    return static_cast<int>(std::ceil(
        QFontMetricsF(widget->font()).horizontalAdvance(DrawnText(text)) * RatioOf(widget)));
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

int PixelsPerInch(const TForm& form) {
    return static_cast<int>(std::lround(96 * RatioOf(Access::Of(form).Window)));
}

Rect WindowBounds(const TForm& form) {
    const QWidget* window = Access::Of(form).Window;
    return DisplayRect(window->geometry(), RatioOf(window));
}

Rect ShownBounds(const TControl& control) {
    const QWidget* widget = Access::Of(control).Widget;
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    return DisplayRect(QRect(origin, widget->size()), RatioOf(widget));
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
    const QRadioButton* button = ItemButton(group, index);
    return DisplayRect(button->geometry(), RatioOf(button));
}

int ShownTextWidth(const TControl& control) {
    const QWidget* widget = Access::Of(control).Widget;
    return DisplayTextWidth(widget, QString::fromStdString(ShownText(control)));
}

int ShownItemTextWidth(const TRadioGroup& group, int index) {
    const QRadioButton* button = ItemButton(group, index);
    return DisplayTextWidth(button, button->text());
}

std::optional<TitleSpace> ShownTitle(const TForm& /*form*/) {
    // The window manager draws the title bar, in a font and a size of its own.
    return std::nullopt;
}

int ShownLineCount(const TMemo& memo) {
    const auto* edit = static_cast<const QPlainTextEdit*>(Access::Of(memo).Widget.data());
    const qreal width = edit->viewport()->width() - 2 * edit->document()->documentMargin();
    int lines = 0;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), edit->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

bool MoveToDisplayOfScale(TForm& /*form*/, int /*dpi*/) {
    return false;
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

namespace {

// The key typed into the active window, as the window system hands it to Qt: offered to the
// shortcuts first, then pressed and released on the widget with the focus.
void TypeKey(TForm& form, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QWidget* window = Access::Of(form).Window;
    QApplication::setActiveWindow(window);
    const auto focused = [window]() -> QWidget* {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr && focus->window() == window ? focus : window;
    };
    const auto now = static_cast<ulong>(QDateTime::currentMSecsSinceEpoch());
    if (qt_sendShortcutOverrideEvent(focused(), now, key, modifiers, text, false, 1)) {
        // A button pressed by its shortcut shows itself pressed for a moment, then clicks.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kAnimatedClickMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(focused(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(focused(), &release);
    QCoreApplication::processEvents();
}

}  // namespace

void PressKey(TForm& form, Key key, bool shift) {
    // Qt's keys and the text they type, in the order of Key.
    const struct {
        Qt::Key Code;
        const char* Text;
    } keys[] = {{Qt::Key_Tab, "\t"}, {Qt::Key_Return, "\r"}, {Qt::Key_Space, " "},
                {Qt::Key_Left, ""},  {Qt::Key_Right, ""},    {Qt::Key_Up, ""},
                {Qt::Key_Down, ""}};
    const auto& typed = keys[static_cast<std::size_t>(key)];
    if (key == Key::Tab && shift) {
        // Shift+Tab reaches Qt as the back-tab key.
        TypeKey(form, Qt::Key_Backtab, Qt::ShiftModifier, "");
        return;
    }
    TypeKey(form, typed.Code, shift ? Qt::ShiftModifier : Qt::NoModifier, typed.Text);
}

void PressAlt(TForm& form, char letter) {
    const QChar upper = QChar(letter).toUpper();
    TypeKey(form, Qt::Key_A + (upper.unicode() - 'A'), Qt::AltModifier, QString(QChar(letter)));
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
