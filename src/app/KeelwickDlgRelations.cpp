// The main window's view of every relationship: the Relationships window, and the check of a line of it.
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "app/KeelwickApp.h"
#include "app/KeelwickDlg.h"
#include "dialogs/MessageBox.h"
#include "dialogs/RelationshipsDlg.h"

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
    const KeyPairs& key = relationships.m_key;
    if (!SelectField(m_tree1, key.from.front()) || !SelectField(m_tree2, key.to.front())) {
        return;
    }
    // The further fields of a key of several join it in the key's order, as Ctrl+click adds them.
    for (std::size_t i = 1; i < key.from.size(); ++i) {
        if (!ToggleKeyField(m_tree1, RevealField(m_tree1, key.from[i])) ||
            !ToggleKeyField(m_tree2, RevealField(m_tree2, key.to[i]))) {
            return;
        }
    }
    OnCheck();
}

bool CKeelwickDlg::SelectField(QTreeWidget* tree, FieldRef field) {
    QTreeWidgetItem* item = RevealField(tree, field);
    if (item == nullptr) {
        return false;
    }
    tree->setCurrentItem(item);
    tree->scrollToItem(item);
    return true;
}

QTreeWidgetItem* CKeelwickDlg::RevealField(QTreeWidget* tree, FieldRef field) {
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
    if (item != nullptr) {
        item->parent()->setExpanded(true);
    }
    return item;
}
