#pragma once

#include <QString>

class QWidget;

// What a message box tells, and so which icon it carries.
enum class MessageKind { Information, Warning, Error };

// A message box with one OK button and the icon of its kind, owned by owner (centred over it), on the
// calling thread; returns when the operator has closed it.
void ShowMessage(QWidget* owner, const QString& caption, const QString& text,
                 MessageKind kind = MessageKind::Information);

// An error that a command met, captioned with the command ("Check", "Delete", "Add", "Update"). The
// gateway's own leading "Error:" is left out: the caption and the icon say that much already.
void ShowCommandError(QWidget* owner, const QString& command, const QString& text);

// An error outside any command, captioned "Error".
void ShowError(QWidget* owner, const QString& text);

// Asks before a step that changes data: the accept button carries the command's own word ("Delete"),
// the other one is "Cancel". acceptIsDefault says which of the two Enter presses; Esc and the close box
// always cancel. True when the operator chose the command.
bool AskToGoOn(QWidget* owner, const QString& caption, const QString& text, const QString& acceptText,
               bool acceptIsDefault);

// The text without the gateway's leading "Error:" and the blanks after it.
QString WithoutErrorWord(const QString& text);
