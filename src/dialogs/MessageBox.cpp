/*
 * Runs a modal box in a nested event loop and shows the text literally, even where it contains
 * markup.
 */
#include "dialogs/MessageBox.h"

#include <QMessageBox>

void ShowMessage(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowError(QWidget* owner, const QString& text) {
    ShowMessage(owner, QStringLiteral("Error"), text);
}
