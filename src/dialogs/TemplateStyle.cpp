#include "dialogs/TemplateStyle.h"

#include <QApplication>
#include <algorithm>
#include <QPainter>
#include <QRegion>
#include <QStyleFactory>
#include <QStyleOption>

CTemplateStyle::CTemplateStyle(QStyle* base) : QProxyStyle(base) {}

QRect CTemplateStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                     const QWidget* widget) const {
    QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr || box->text.isEmpty() ||
        (box->features & QStyleOptionFrame::Flat) != 0) {
        return rect;
    }
    const QRect label = QProxyStyle::subControlRect(control, option, SC_GroupBoxLabel, widget);
    // The title stands a little in from the frame's corner, on its top line.
    const int indent = std::max(0, 2 * pixelMetric(PM_DefaultFrameWidth, option, widget) + 4 - label.left());
    if (sub == SC_GroupBoxLabel || sub == SC_GroupBoxCheckBox) {
        return rect.translated(indent, 0);
    }
    if (sub == SC_GroupBoxFrame && label.isValid()) {
        rect.setTop(label.center().y());
    }
    return rect;
}

void CTemplateStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr || box->text.isEmpty() ||
        (box->subControls & SC_GroupBoxFrame) == 0 || (box->subControls & SC_GroupBoxCheckBox) != 0 ||
        (box->features & QStyleOptionFrame::Flat) != 0) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The frame first, a line in the style's outline colour with a gap where the title goes, then the
    // title over the gap. Some styles draw their frame below the title whatever rectangle they are
    // given, so the line is drawn here.
    const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget).adjusted(0, 0, -1, -1);
    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    painter->save();
    QRegion region(box->rect);
    region -= label.adjusted(-3, 0, 3, 0);
    painter->setClipRegion(region);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(box->palette.color(QPalette::Window).darker(140));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame);
    painter->restore();
    drawItemText(painter, label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, box->palette,
                 (box->state & State_Enabled) != 0, box->text, QPalette::WindowText);
}

void UseTemplateStyle() {
    if (dynamic_cast<CTemplateStyle*>(QApplication::style()) != nullptr) {
        return;
    }
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (base != nullptr) {
        QApplication::setStyle(new CTemplateStyle(base));
    }
}
