#pragma once

#include <QString>
#include <Qt>

#include "dialogs/DialogUnits.h"

class QCheckBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The controls of a dialog template, made at their place in dialog units. A control with an id carries
// it as its object name (NO_ID: none); every control is named for assistive technology by its own text,
// without the mnemonic's ampersand, unless the caller names it otherwise.
inline constexpr int NO_ID = -1;

// The frame of every dialog: a caption with the close box and the system menu, no minimize or maximize
// box (a modal dialog that could be minimized would hide what the program waits for).
inline constexpr Qt::WindowFlags DIALOG_FRAME = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// Caption, template id (as object name), dialog font and fixed size: the frame of every dialog.
DialogUnits SetUpDialog(QDialog* dialog, int templateId, const QString& caption, int width, int height);

QPushButton* MakeButton(QWidget* parent, const DialogUnits& du, int id, const QString& text, int x, int y,
                        int width, int height);
QCheckBox* MakeCheckBox(QWidget* parent, const DialogUnits& du, int id, const QString& text, int x, int y,
                        int width, int height);
// Sits below its sibling controls, which it frames without covering them.
QGroupBox* MakeGroupBox(QWidget* parent, const DialogUnits& du, const QString& text, int x, int y, int width,
                        int height);
QLabel* MakeLabel(QWidget* parent, const DialogUnits& du, int id, const QString& text, int x, int y,
                  int width, int height);
// An edit box has no text of its own: it is named after the label beside it.
QLineEdit* MakeEdit(QWidget* parent, const DialogUnits& du, int id, const QString& name, int x, int y,
                    int width, int height);
