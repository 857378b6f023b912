/*
 * Converts dialog units, which scale with the font, into pixels. A DialogUnits object takes its
 * base width and height from a font or from the caller; X and Y scale by them through MulDiv, and
 * the other conversions build on those two.
 */
#include "dialogs/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>
#include <cstdint>

namespace {

// The platform's own measure of a font's average character width: the 52 letters, halved and rounded.
constexpr const char* ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

// Rounds to nearest with halves away from zero: 7 * 6 / 4 is 10.5 and gives (42 + 2) / 4 = 11, and
// -7 gives -11. The 64-bit product cannot overflow, and a zero denominator yields -1.
int MulDiv(int value, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const std::int64_t divisor = denominator;
    const std::int64_t magnitude =
        ((product < 0 ? -product : product) + (divisor < 0 ? -divisor : divisor) / 2) /
        (divisor < 0 ? -divisor : divisor);
    return static_cast<int>((product < 0) != (divisor < 0) ? -magnitude : magnitude);
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // An advance of 338 gives 338 / 26 = 13, then (13 + 1) / 2 = 7, the average 6.5 rounded up.
    m_baseWidth = (metrics.horizontalAdvance(QString::fromLatin1(ALPHABET)) / 26 + 1) / 2;
    m_baseHeight = metrics.height();
}

DialogUnits::DialogUnits(int baseWidth, int baseHeight) : m_baseWidth(baseWidth), m_baseHeight(baseHeight) {}

int DialogUnits::X(int units) const {
    return MulDiv(units, m_baseWidth, 4);
}

int DialogUnits::Y(int units) const {
    return MulDiv(units, m_baseHeight, 8);
}

QSize DialogUnits::Size(int width, int height) const {
    return QSize(X(width), Y(height));
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
}

void DialogUnits::Place(QWidget* widget, int x, int y, int width, int height) const {
    widget->setGeometry(Rect(x, y, width, height));
}

QFont DialogUnits::DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSize(8);
    return font;
}

DialogUnits DialogUnits::SetUpWindow(QWidget* window, int width, int height) {
    window->setFont(DialogFont());
    // Measured after setFont, so the units match the font that the window's children inherit.
    const DialogUnits units(window->font());
    window->setFixedSize(units.Size(width, height));
    return units;
}
