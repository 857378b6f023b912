/*
 * Paints a label's text cut to the width at hand and answers tooltip events with the full text;
 * the cut is worked out anew at each call, so resizing needs no stored state.
 */
#include "dialogs/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

CElidedLabel::CElidedLabel(QWidget* parent) : QLabel(parent) {
    // Markup characters stay literal, so eliding measures the same characters that are painted.
    setTextFormat(Qt::PlainText);
}

QString CElidedLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool CElidedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (IsElided()) {
            QToolTip::showText(help->globalPos(), text(), this);
        } else {
            QToolTip::hideText();
            // Ignored, the event goes on to the parent widget, which may have a tooltip of its
            // own.
            event->ignore();
        }
        return true;
    }
    return QLabel::event(event);
}

void CElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), ShownText(), foregroundRole());
}
