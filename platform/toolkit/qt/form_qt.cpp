// The Qt backend's forms: top-level widgets with a client area, their modal loops, fonts and
// icons.

#include <QBuffer>
#include <QByteArray>
#include <QCloseEvent>
#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "platform/toolkit/backend.h"
#include "platform/toolkit/qt/qt_peers.h"

namespace platform {

// The system's dialog font is not available here; DejaVu Sans Condensed at the same pixel size is
// the closest in width.
const char* const kDefaultFontName = "DejaVu Sans Condensed";

namespace backend {

namespace {

constexpr int kIconSize = 32;  // side of the icons the toolkit draws

// A serial connector seen from the front: nine pins on a shell.
QIcon SerialPortIcon() {
    // The icon is drawn on a transparent 32 by 32 pixmap.
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 60), 2));
    painter.setBrush(QColor(90, 130, 200));
    // The shell is a trapezoid, 28 pixels wide at the top and 20 pixels wide at the bottom.
    const QPointF shell[] = {{2, 8}, {30, 8}, {26, 24}, {6, 24}};
    painter.drawPolygon(shell, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 220, 80));
    for (int pin = 0; pin < 5; ++pin) {
        // The top row has five pins from x 7 to x 25, 4.5 pixels apart.
        painter.drawEllipse(QPointF(7.0 + pin * 4.5, 13), 1.6, 1.6);
    }
    for (int pin = 0; pin < 4; ++pin) {
        // The bottom row of four pins is shifted by half a step to x 9.25 to 22.75, so each pin
        // sits between two pins of the top row.
        painter.drawEllipse(QPointF(9.25 + pin * 4.5, 19), 1.6, 1.6);
    }
    return QIcon(pixmap);
}

// The Qt window of a form: hands the close box, the Enter key and resizing to the form.
class FormWindow : public QWidget {
  public:
    explicit FormWindow(TForm& form) : Form(form) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        // The close box never closes the window directly. The form decides what happens through
        // CloseBox.
        event->ignore();
        Access::CloseBox(Form);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Accepted here, so the key is not passed on to the parent widget.
            event->accept();
            Access::Enter(Form);
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        // The form updates its client size first, and the client widget is then placed using that
        // new size.
        Access::Resized(Form, event->size().width(), event->size().height());
        const int border = Form.BorderWidth();
        Access::Of(Form).Client->setGeometry(border, border, Form.ClientWidth(),
                                             Form.ClientHeight());
        QWidget::resizeEvent(event);
    }
    // Tab and Shift+Tab, and a control disabled with the focus.
    bool focusNextPrevChild(bool next) override {
        // The tab order is the order of controls in the peer list, not Qt's own focus chain.
        return MoveFocus(Access::Of(Form), focusWidget(), next);
    }

  private:
    TForm& Form;
};

}  // namespace

bool MoveFocus(FormPeer& form, const QWidget* from, bool next) {
    const std::vector<ControlPeer*>& controls = form.Controls;
    const int count = static_cast<int>(controls.size());
    // The control the focus is in, even if it has just been disabled.
    int at = -1;
    // Finds the index of the control that contains from, or -1 when from is null or outside every
    // control.
    for (int i = 0; i < count && from != nullptr; ++i) {
        const QWidget* widget = controls[static_cast<std::size_t>(i)]->Widget;
        if (from == widget || widget->isAncestorOf(from)) {
            at = i;
            break;
        }
    }
    for (int step = 1; step <= count; ++step) {
        const int i = at < 0 ? (next ? step - 1 : count - step)
                             : ((at + (next ? step : -step)) % count + count) % count;
        QWidget* target = FocusTarget(*controls[static_cast<std::size_t>(i)]);
        // A control with no focus target, such as an empty radio group, is passed over, as are
        // disabled and hidden ones.
        if (target != nullptr && target->isEnabled() && target->isVisibleTo(form.Window)) {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Returns false when no control can take the focus.
    return false;
}

void PeerDeleter::operator()(FormPeer* peer) const {
    if (peer != nullptr) {
        // Deleting the window also deletes the client widget, which is its child.
        delete peer->Window.data();
        delete peer;
    }
}

QFont ToQFont(const TFont& font) {
    QFont result(QString::fromUtf8(font.Name));
    // A height of 0 selects the default. Any other height is used as a pixel size with its sign
    // dropped, so -12 and 12 both give 12.
    const int pixels = font.Height == 0 ? -kDefaultFontHeight : std::abs(font.Height);
    result.setPixelSize(pixels);
    return result;
}

// Qt measures in device-independent pixels, which are those of a 96-DPI display.
int TextWidth(const FormPeer& /*form*/, const TFont& font, const std::string& text) {
    return QFontMetrics(ToQFont(font)).horizontalAdvance(QString::fromUtf8(text));
}

int LineHeight(const FormPeer& /*form*/, const TFont& font) {
    // The radio group uses this height for its caption band.
    return QFontMetrics(ToQFont(font)).height();
}

QIcon ProgramIcon() {
    const std::vector<std::uint8_t>& file = Application().Icon();
    // The application's icon bytes are read as an ICO file, and each readable image in it becomes
    // one pixmap of the icon.
    QByteArray bytes(reinterpret_cast<const char*>(file.data()),
                     static_cast<qsizetype>(file.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (reader.jumpToImage(i)) {
            const QImage image = reader.read();
            if (!image.isNull()) {
                icon.addPixmap(QPixmap::fromImage(image));
            }
        }
    }
    // Images that cannot be read are skipped, so an empty or unreadable file gives an empty icon.
    return icon;
}

Peer<FormPeer> CreateForm(TForm& form) {
    Peer<FormPeer> peer(new FormPeer);
    auto* window = new FormWindow(form);
    peer->Window = window;
    // The client widget is a child of the window and is placed inside the border by SetClientSize
    // and by resizeEvent.
    peer->Client = new QWidget(window);
    return peer;
}

void SetCaption(FormPeer& form, const std::string& text) {
    form.Window->setWindowTitle(QString::fromUtf8(text));
}

void SetFont(FormPeer& form, const TFont& font) {
    form.Window->setFont(ToQFont(font));
}

void SetIcon(FormPeer& form, TFormIcon icon) {
    switch (icon) {
        case TFormIcon::None:
            form.Window->setWindowIcon(QIcon());
            break;
        case TFormIcon::Program:
            form.Window->setWindowIcon(ProgramIcon());
            break;
        case TFormIcon::SerialPort:
            form.Window->setWindowIcon(SerialPortIcon());
            break;
    }
}

void SetWindowStyle(FormPeer& form, TBorderStyle border, TFormStyle style) {
    Qt::WindowFlags flags = Qt::Window;
    if (border == bsDialog) {
        // Fixed size, a title and a close box, no minimise or maximise box.
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (style == fsStayOnTop) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    // Changing the window flags hides a visible widget in Qt, so it is shown again.
    const bool wasVisible = form.Window->isVisible();
    form.Window->setWindowFlags(flags);
    if (wasVisible) {
        form.Window->show();
    }
}

void SetClientSize(FormPeer& form, int border, int clientWidth, int clientHeight, bool fixed) {
    // The outer size is the client size plus two borders: 200 by 100 with a border of 4 gives 208
    // by 108.
    const QSize outer(clientWidth + 2 * border, clientHeight + 2 * border);
    if (fixed) {
        form.Window->setFixedSize(outer);
    } else {
        // The limits that a fixed size set earlier are cleared, so the window can be resized
        // again.
        form.Window->setMinimumSize(0, 0);
        form.Window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        form.Window->resize(outer);
    }
    form.Client->setGeometry(border, border, clientWidth, clientHeight);
}

int FrameWidth(const FormPeer& form) {
    return form.Window->frameGeometry().width() - form.Window->width();
}
int FrameHeight(const FormPeer& form) {
    return form.Window->frameGeometry().height() - form.Window->height();
}
int WindowLeft(const FormPeer& form) {
    return form.Window->x();
}
int WindowTop(const FormPeer& form) {
    return form.Window->y();
}
void MoveWindow(FormPeer& form, int left, int top) {
    form.Window->move(left, top);
}

void CenterWindow(FormPeer& form, int width, int height) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The form is centred in the primary screen's free area: with an area 1920 wide at x 0 and
        // a width of 400, left becomes 760. Without a screen, the window is not moved.
        form.Window->move(area.x() + (area.width() - width) / 2,
                          area.y() + (area.height() - height) / 2);
    }
}

void ShowWindow(FormPeer& form) {
    form.Window->show();
    form.Window->raise();
    form.Window->activateWindow();
}
void RaiseWindow(FormPeer& form) {
    form.Window->raise();
}
void HideWindow(FormPeer& form) {
    form.Window->hide();
}
bool WindowVisible(const FormPeer& form) {
    return form.Window->isVisible();
}

void SetModal(FormPeer& form, bool modal) {
    // Application modality blocks input to every other window while the loop runs.
    form.Window->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
}

void RunModalLoop(FormPeer& form, const std::function<void()>& first) {
    QEventLoop loop;
    form.ModalLoop = &loop;
    // The zero-delay timer runs first once the loop has started processing events, after the
    // window is shown.
    QTimer::singleShot(0, &loop, first);
    loop.exec();
    form.ModalLoop = nullptr;
}

void QuitModalLoop(FormPeer& form) {
    // Does nothing when no modal loop is running.
    if (form.ModalLoop != nullptr) {
        form.ModalLoop->quit();
    }
}

}  // namespace backend

}  // namespace platform
