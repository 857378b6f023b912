#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <memory>
#include <string>
#include <vector>

#include "schema/SchemaTypes.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class CResultsList;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

// Control ids of the main window's template; each control carries its id as its object name.
enum MainWindowControl : int {
    IDC_TREE1 = 1000,
    IDC_TREE2 = 1001,
    IDC_CHECK = 1002,
    IDC_LIST = 1003,
    IDC_UPDATE = 1006,
    IDC_INT = 1008,
    IDC_REAL = 1009,
    IDC_OTHER = 1010,
    IDC_NAME1 = 1011,
    IDC_TYPE1 = 1012,
    IDC_NAME2 = 1013,
    IDC_TYPE2 = 1014,
    IDC_COMPARE = 1015,
    IDC_SETTINGS = 1019,
    IDC_CLOSE = 1030,
    IDC_ABOUT = 1031,
};

// The main window: both schema trees, the type filters, the field comparison, the results list and the
// buttons. A modal dialog; the program ends when it closes.
class CKeelwickDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CKeelwickDlg(QWidget* parent = nullptr);
    ~CKeelwickDlg() override;

    // Runs the window's modal loop.
    int DoModal();

    // Handlers, named after the commands they serve.
    void OnSysCommand(int command);
    void OnCloseButton();
    void OnAboutButton();
    void OnSettingsButton();
    void OnUpdate();
    void OnTypeFilter();
    void OnSelChangedTree1();
    void OnSelChangedTree2();
    void FillTrees();
    void CompareFields();

    // The integrity check and the row commands (src/app/KeelwickDlgRows.cpp).
    void OnCheck();
    void OnRClickList(const QPoint& position);
    void OnDelete();
    void OnAdd();
    // Puts the rows of the last Delete of this list back from its copy, and marks them pending again.
    void OnUndoDelete();
    // Marks every pending item whose key column holds keyText (NULL only matches NULL) with status.
    void MarkRows(const std::string& keyText, bool keyIsNull, int status);
    CResultsList* ResultsList() const { return m_list; }

    // The field selected on each side; NO_FIELD while a table or nothing is selected.
    FieldRef m_field1 = NO_FIELD;
    FieldRef m_field2 = NO_FIELD;
    // The record of the last check that filled the results list; the row commands act on it alone.
    FieldRef m_checkField1 = NO_FIELD;
    FieldRef m_checkField2 = NO_FIELD;
    std::string m_keyName;
    int m_keyColumn = 0;  // list column of the key, 0 when the list has none
    // The Deletes of this list whose rows a copy can put back, the last one last.
    std::vector<std::shared_ptr<struct DeleteRecord>> m_deleteRecords;
    // How long one statement of a Delete may be, and where its copies go (empty: the user's data folder).
    std::size_t m_deleteBatchBytes = 256 * 1024;
    std::string m_deletedRowsFolder;

    // The system-menu stand-in: the window's context menu, which ends with the About item.
    QList<QAction*> SystemMenuActions() const;

  public slots:
    // An OK command never closes the main window.
    void accept() override;

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
#ifdef Q_OS_WIN
    // The About item of the native system menu arrives as WM_SYSCOMMAND.
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

  private:
    void OnInitDialog();
    void OnSelChangedTree(QTreeWidget* tree, FieldRef& side, QLabel* name, QLabel* type);
    TypeClass ClassMask() const;

    QIcon m_icon;
    // Image 0 (tables) and image 1 (fields) of both trees.
    QList<QIcon> m_imageList;

    QPushButton* m_update = nullptr;
    QPushButton* m_close = nullptr;
    QTreeWidget* m_tree1 = nullptr;
    QTreeWidget* m_tree2 = nullptr;
    QPushButton* m_check = nullptr;
    QCheckBox* m_int = nullptr;
    QGroupBox* m_typesGroup = nullptr;
    QCheckBox* m_real = nullptr;
    QCheckBox* m_other = nullptr;
    QGroupBox* m_fieldsGroup = nullptr;
    QLabel* m_name1 = nullptr;
    QLabel* m_type1 = nullptr;
    QLabel* m_name2 = nullptr;
    QLabel* m_type2 = nullptr;
    QLabel* m_compare = nullptr;
    QPushButton* m_settings = nullptr;
    CResultsList* m_list = nullptr;
    QPushButton* m_about = nullptr;
    QList<QAction*> m_systemMenu;
};

// Sets the text of a value label; its accessible description follows, so that assistive technology reads
// the value under the label's fixed name.
void SetValueText(QLabel* label, const QString& text);
