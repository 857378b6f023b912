#pragma once

#include <QProxyStyle>

// The platform's style (or the one the user chose), with one change: a group box's frame runs through
// the middle of its title, as the dialog templates were drawn, instead of below it. Styles that put the
// title above the frame would otherwise lay the frame's top line across the first control inside it.
class CTemplateStyle : public QProxyStyle {
  public:
    // Takes ownership of base.
    explicit CTemplateStyle(QStyle* base);

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};

// Wraps the application's current style in a CTemplateStyle, once.
void UseTemplateStyle();
