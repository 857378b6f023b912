#include "ui/Resources.h"

#include <QBitmap>
#include <QColor>
#include <QImage>

namespace {

QPixmap WhiteMasked(const QString& path) {
    QPixmap pixmap(path);
    // The bitmaps are drawn on white, the colour that the tree image list makes transparent.
    pixmap.setMask(pixmap.createMaskFromColor(QColor(Qt::white), Qt::MaskInColor));
    return pixmap;
}

}  // namespace

QString AboutMenuText() {
    return QStringLiteral("&About Keelwick...");
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 128}) {
        icon.addFile(QStringLiteral(":/res/keelwick-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

QPixmap ApplicationPixmap(int size) {
    return ApplicationIcon().pixmap(QSize(size, size));
}

QPixmap TableBitmap() {
    return WhiteMasked(QStringLiteral(":/res/bitmap138.png"));
}

QPixmap FieldBitmap() {
    return WhiteMasked(QStringLiteral(":/res/bitmap137.png"));
}

namespace {

// A tree picture at 16 pixels and drawn anew at 32, so that it stays sharp on a screen of twice the
// density and where the tree shows its pictures larger.
QIcon TreeIcon(const QString& name) {
    QIcon icon;
    icon.addPixmap(WhiteMasked(QStringLiteral(":/res/%1.png").arg(name)));
    icon.addPixmap(WhiteMasked(QStringLiteral(":/res/%1@2x.png").arg(name)));
    return icon;
}

}  // namespace

QIcon TableIcon() {
    return TreeIcon(QStringLiteral("bitmap138"));
}

QIcon FieldIcon() {
    return TreeIcon(QStringLiteral("bitmap137"));
}

QPoint CenteredIconOrigin(QSize clientSize, QSize iconSize) {
    return QPoint((clientSize.width() - iconSize.width() + 1) / 2,
                  (clientSize.height() - iconSize.height() + 1) / 2);
}
