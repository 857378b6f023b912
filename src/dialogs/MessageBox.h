#pragma once

#include <QString>

class QWidget;

// A message box with one OK button and no icon, owned by owner (centred over it), on the calling thread;
// returns when the operator has closed it.
void ShowMessage(QWidget* owner, const QString& caption, const QString& text);

// The same, captioned "Error": how every window of the program shows an error text.
void ShowError(QWidget* owner, const QString& text);
