/*
 * Reads a memo's Qt peer, a QPlainTextEdit, back into a MemoView from its plain text and its
 * vertical scroll bar.
 */
#include <QPlainTextEdit>
#include <QScrollBar>

#include "platform/toolkit/backend.h"
#include "platform/toolkit/qt/qt_peers.h"
#include "tests/toolkit/memo_view.h"

namespace test_support {

MemoView ViewOf(const platform::TMemo& memo) {
    const auto* edit =
        static_cast<const QPlainTextEdit*>(platform::backend::Access::Of(memo).Widget.data());
    MemoView view;
    // Splitting empty text yields one empty string, the one empty line of a blank memo.
    for (const QString& line : edit->toPlainText().split('\n')) {
        view.Lines.push_back(line.toStdString());
    }
    const QScrollBar* bar = edit->verticalScrollBar();
    view.Scrollable = bar->maximum() > 0;
    view.AtBottom = bar->value() == bar->maximum();
    return view;
}

}  // namespace test_support
