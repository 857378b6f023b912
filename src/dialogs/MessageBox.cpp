/*
 * Shows messages and yes-or-no questions in modal boxes. ShowError goes through ShowCommandError,
 * which strips the error word and passes on to ShowMessage; AskToGoOn builds its own box for its
 * two buttons.
 */
#include "dialogs/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox::Icon IconOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning:
            return QMessageBox::Warning;
        case MessageKind::Error:
            return QMessageBox::Critical;
        case MessageKind::Information:
            break;
    }
    return QMessageBox::Information;
}

}  // namespace

void ShowMessage(QWidget* owner, const QString& caption, const QString& text, MessageKind kind) {
    QMessageBox box(IconOf(kind), caption, text, QMessageBox::Ok, owner);
    // Qt would otherwise guess the format and could render text that looks like HTML as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// "Error:  no table" loses six characters, then two blanks, and gives "no table". The match is
// case-sensitive and only at the start.
QString WithoutErrorWord(const QString& text) {
    if (!text.startsWith(QLatin1String("Error:"))) {
        return text;
    }
    QString rest = text.mid(6);
    qsizetype blanks = 0;
    while (blanks < rest.size() && rest.at(blanks).isSpace()) {
        ++blanks;
    }
    rest.remove(0, blanks);
    // A bare "Error:" keeps its word: an empty box would say nothing at all.
    return rest.isEmpty() ? text : rest;
}

void ShowCommandError(QWidget* owner, const QString& command, const QString& text) {
    ShowMessage(owner, command, WithoutErrorWord(text), MessageKind::Error);
}

void ShowError(QWidget* owner, const QString& text) {
    ShowCommandError(owner, QStringLiteral("Error"), text);
}

bool AskToGoOn(QWidget* owner, const QString& caption, const QString& text, const QString& acceptText,
               bool acceptIsDefault) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    QPushButton* accept = box.addButton(acceptText, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(acceptIsDefault ? accept : cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Compares the button itself, so closing the box in another way counts as no.
    return box.clickedButton() == accept;
}
