// The main window's view of every relationship: the Relationships window, and the check of a line of it.
#include <QCheckBox>
#include <QTreeWidget>

#include "app/KeelwickApp.h"
#include "app/KeelwickDlg.h"
#include "dialogs/RelationshipsDlg.h"

void CKeelwickDlg::OnRelationships() {
    const CDbSchema& schema = KeelwickApp().m_schema;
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
    // A field whose type class the filters hide is shown first, as the operator would have to.
    if ((ClassMask() & typeClass) == 0) {
        for (QCheckBox* box : {m_int, m_real, m_other}) {
            const TypeClass boxClass = box == m_int ? TYPE_INTEGER : box == m_real ? TYPE_REAL : TYPE_OTHER;
            if (boxClass & typeClass) {
                box->setChecked(true);
            }
        }
        const FieldRef other1 = m_field1, other2 = m_field2;
        FillTrees();
        // The refill clears both sides; the side chosen already is chosen again.
        if (other1 != NO_FIELD && tree != m_tree1) {
            SelectField(m_tree1, other1);
        }
        if (other2 != NO_FIELD && tree != m_tree2) {
            SelectField(m_tree2, other2);
        }
    }
    QTreeWidgetItem* table = tree->topLevelItem(FieldRefTable(field));
    if (table == nullptr) {
        return false;
    }
    for (int i = 0; i < table->childCount(); ++i) {
        QTreeWidgetItem* item = table->child(i);
        if (static_cast<FieldRef>(item->data(0, Qt::UserRole).toInt()) == field) {
            table->setExpanded(true);
            tree->setCurrentItem(item);
            tree->scrollToItem(item);
            return true;
        }
    }
    return false;
}
