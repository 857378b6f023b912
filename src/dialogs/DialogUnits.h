#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

// Turns the dialog units of a dialog template into pixels through the base units of the dialog's font:
// a horizontal unit is a quarter of the font's average character width, a vertical unit an eighth of its
// height. Every window of the program is laid out through this one converter, so that all of them grow
// and shrink together with the font.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseWidth, int baseHeight);

    int BaseWidth() const { return m_baseWidth; }
    int BaseHeight() const { return m_baseHeight; }
    int X(int units) const;
    int Y(int units) const;
    QSize Size(int width, int height) const;
    QRect Rect(int x, int y, int width, int height) const;
    void Place(QWidget* widget, int x, int y, int width, int height) const;

    // "MS Sans Serif" 8 points, with the families that stand in for it where it is not installed.
    static QFont DialogFont();
    // Gives window the dialog font and a fixed size of width x height units (no sizing border); returns
    // the converter for its controls.
    static DialogUnits SetUpWindow(QWidget* window, int width, int height);

  private:
    int m_baseWidth;
    int m_baseHeight;
};

// value * numerator / denominator, rounded half away from zero, in 64 bits (the platform's MulDiv rule).
int MulDiv(int value, int numerator, int denominator);
