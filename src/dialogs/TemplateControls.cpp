/*
 * Builds the frame and the controls of a dialog from template coordinates. SetUpDialog comes
 * first, since it returns the converter that the Make functions take. These create the widget as a
 * child of parent, which deletes it under Qt's ownership rules, and pass it through Placed for its
 * names and position.
 */
#include "dialogs/TemplateControls.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Templated so that the caller gets its own control type back without a cast.
template <class Control>
Control* Placed(Control* control, const DialogUnits& du, int id, const QString& name, int x, int y, int width,
                int height) {
    if (id != NO_ID) {
        control->setObjectName(QString::number(id));
    }
    // Works on a copy, so the widget's text keeps its mnemonic: "&Check" is shown with it and
    // announced as "Check".
    control->setAccessibleName(QString(name).remove(QLatin1Char('&')));
    du.Place(control, x, y, width, height);
    return control;
}

}  // namespace

DialogUnits SetUpDialog(QDialog* dialog, int templateId, const QString& caption, int width, int height) {
    dialog->setWindowTitle(caption);
    dialog->setAccessibleName(caption);
    dialog->setObjectName(QString::number(templateId));
    return DialogUnits::SetUpWindow(dialog, width, height);
}

QPushButton* MakeButton(QWidget* parent, const DialogUnits& du, int id, const QString& text, int x, int y,
                        int width, int height) {
    return Placed(new QPushButton(text, parent), du, id, text, x, y, width, height);
}

QCheckBox* MakeCheckBox(QWidget* parent, const DialogUnits& du, int id, const QString& text, int x, int y,
                        int width, int height) {
    return Placed(new QCheckBox(text, parent), du, id, text, x, y, width, height);
}

QGroupBox* MakeGroupBox(QWidget* parent, const DialogUnits& du, const QString& text, int x, int y, int width,
                        int height) {
    QGroupBox* group = Placed(new QGroupBox(text, parent), du, NO_ID, text, x, y, width, height);
    // Otherwise a group box made after the controls it frames would lie over them and take their
    // clicks.
    group->lower();
    return group;
}

QLabel* MakeLabel(QWidget* parent, const DialogUnits& du, int id, const QString& text, int x, int y,
                  int width, int height) {
    auto* label = new QLabel(text, parent);
    // Set before any later setText by a caller, so that text with markup in it stays literal.
    label->setTextFormat(Qt::PlainText);
    return Placed(label, du, id, text, x, y, width, height);
}

QLineEdit* MakeEdit(QWidget* parent, const DialogUnits& du, int id, const QString& name, int x, int y,
                    int width, int height) {
    return Placed(new QLineEdit(parent), du, id, name, x, y, width, height);
}
