#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What the operator is asked before a Delete removes rows.
struct DeleteQuestion {
    long long rows = 0;       // list rows the Delete removes: every pending row of the selected keys
    long long keys = 0;       // distinct keys among them
    QString table;            // table 1
    QString copyFolder;       // where the copy goes; empty when no copy is kept
    // Sentences about this Delete that the operator should weigh first (rows that other tables' keys
    // remove with them, triggers that run, a table without a unique key): each a paragraph of its own,
    // between the question and what the copy can do.
    QStringList notes;
};

// "Delete 3 orphan rows of 2 keys from orders? A copy is kept in FOLDER; 'Undo Delete' puts them back."
QString DeleteQuestionText(const DeleteQuestion& question);

// Asks with Delete and Cancel; Enter means Delete only while a copy can put the rows back. True: delete.
bool AskBeforeDelete(QWidget* owner, const DeleteQuestion& question);
