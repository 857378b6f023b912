#pragma once

#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

// String 101: the text of the About item of the main window's system menu.
QString AboutMenuText();
// The system-menu command of that item.
inline constexpr int ID_SYSMENU_ABOUT = 0x10;

// Icon 128 in every size drawn (16, 32, 48 and 128 pixels).
QIcon ApplicationIcon();
// Icon 128 at one size: 32 for the About box and the minimised window, 16 for small places.
QPixmap ApplicationPixmap(int size);

// Bitmaps 138 (a table) and 137 (a field) with their white parts transparent: images 0 and 1 of the trees.
QPixmap TableBitmap();
QPixmap FieldBitmap();
// Images 0 and 1 of the trees: the bitmaps above with their drawings at twice the size.
QIcon TableIcon();
QIcon FieldIcon();

// Where an icon of iconSize goes to sit in the middle of a client area of clientSize:
// ((width - icon width + 1) / 2, (height - icon height + 1) / 2), dividing toward zero.
QPoint CenteredIconOrigin(QSize clientSize, QSize iconSize);
