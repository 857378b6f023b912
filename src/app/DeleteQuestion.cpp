/*
 * Words the confirmation of a Delete and asks it. Whether copyFolder is empty decides both the
 * closing sentence and the flag handed to the message box.
 */
#include "app/DeleteQuestion.h"

#include "dialogs/MessageBox.h"
#include "ui/Numbers.h"

QString DeleteQuestionText(const DeleteQuestion& question) {
    QString text = QStringLiteral("Delete %1 of %2 from %3?")
                       .arg(CountOf(question.rows, QStringLiteral("orphan row"), QStringLiteral("orphan rows")),
                            CountOf(question.keys, QStringLiteral("key"), QStringLiteral("keys")), question.table);
    for (const QString& note : question.notes) {
        text += QStringLiteral("\n\n") + note;
    }
    // Without notes the closing sentence follows the question on the same line; after notes it
    // gets a paragraph of its own.
    text += question.notes.isEmpty() ? QStringLiteral(" ") : QStringLiteral("\n\n");
    if (question.copyFolder.isEmpty()) {
        text += QStringLiteral("No copy is kept: this cannot be undone.");
    } else {
        const QString them = question.rows == 1 ? QStringLiteral("it") : QStringLiteral("them");
        // One arg call fills both places in a single pass, so a "%2" within the folder's name
        // stays as it is.
        text += QStringLiteral("A copy is kept in %1; 'Undo Delete' puts %2 back.").arg(question.copyFolder, them);
    }
    return text;
}

bool AskBeforeDelete(QWidget* owner, const DeleteQuestion& question) {
    return AskToGoOn(owner, QStringLiteral("Delete"), DeleteQuestionText(question), QStringLiteral("Delete"),
                     !question.copyFolder.isEmpty());
}
