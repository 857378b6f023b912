// The main window's view of every relationship: the Relationships window, and the check of a line of it.
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "app/KeelwickApp.h"
#include "app/KeelwickDlg.h"
#include "dialogs/MessageBox.h"
#include "dialogs/RelationshipsDlg.h"

namespace {

// The item of a field in a tree, wherever the filters have left its table; null when it is not shown.
QTreeWidgetItem* FieldItem(QTreeWidget* tree, FieldRef field) {
    for (int t = 0; t < tree->topLevelItemCount(); ++t) {
        QTreeWidgetItem* table = tree->topLevelItem(t);
        for (int f = 0; f < table->childCount(); ++f) {
            if (static_cast<FieldRef>(table->child(f)->data(0, Qt::UserRole).toInt()) == field) {
                return table->child(f);
            }
        }
    }
    return nullptr;
}

}  // namespace

void CKeelwickDlg::OnRelationships() {
    const CDbSchema& schema = KeelwickApp().m_schema;
    if (schema.GetTableCount() == 0) {
        // An empty window would leave the operator guessing why.
        ShowMessage(this, QStringLiteral("Relationships"),
                    m_schemaRead ? QStringLiteral("The database has no tables to relate.")
                                 : QStringLiteral("Press Update to read the database first."));
        return;
    }
    CRelationshipsDlg relationships(schema, this);
    if (!relationships.Count() || relationships.DoModal() != QDialog::Accepted ||
        relationships.m_from == NO_FIELD) {
        return;
    }
    if (SelectField(m_tree1, relationships.m_from) && SelectField(m_tree2, relationships.m_to)) {
        OnCheck();
    }
}

bool CKeelwickDlg::SelectField(QTreeWidget* tree, FieldRef field) {
    std::string name, type;
    TypeClass typeClass = 0;
    KeelwickApp().m_schema.GetField(FieldRefTable(field), FieldRefField(field), name, type, typeClass);
    // What hides the field is undone first, as the operator would have to: its type filter is ticked,
    // and a find text that leaves it out is cleared.
    if ((ClassMask() & typeClass) == 0) {
        for (QCheckBox* box : {m_int, m_real, m_other}) {
            const TypeClass boxClass = box == m_int ? TYPE_INTEGER : box == m_real ? TYPE_REAL : TYPE_OTHER;
            if (boxClass & typeClass) {
                box->setChecked(true);
            }
        }
        FillTrees();
    }
    QTreeWidgetItem* item = FieldItem(tree, field);
    QLineEdit* find = tree == m_tree1 ? m_find1 : m_find2;
    if (item == nullptr && !find->text().isEmpty()) {
        // Refills the tree through the box's own change signal.
        find->clear();
        item = FieldItem(tree, field);
    }
    if (item == nullptr) {
        return false;
    }
    item->parent()->setExpanded(true);
    tree->setCurrentItem(item);
    tree->scrollToItem(item);
    return true;
}
