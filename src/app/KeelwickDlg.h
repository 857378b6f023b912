#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "schema/SchemaTypes.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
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
    IDC_EXPORT = 1040,
    IDC_RELATIONSHIPS = 1032,
    IDC_DELETED_ROWS = 1041,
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
    // Refills both trees from the catalog through the type filters and each tree's find text. Open tables
    // stay open and a selected table or field stays selected while it still passes; a side whose field
    // no longer passes is cleared.
    void FillTrees();
    void CompareFields();

    // A button appended to the right-hand column, below "Settings..." and the buttons appended before
    // it; "About..." and "Close" stay at the column's foot. The window grows its least height when the
    // column needs it. The button joins the tab order where it stands in the column.
    QPushButton* AddColumnButton(int id, const QString& text);

    // The integrity check and the row commands (src/app/KeelwickDlgRows.cpp).
    void OnCheck();
    // Every relationship at once (src/app/KeelwickDlgRelations.cpp); a line chosen there is selected in
    // both trees and checked, as if the operator had picked the two fields.
    void OnRelationships();
    // Selects the field in the tree, showing its type class and table first; false when the tree holds no
    // such field.
    bool SelectField(QTreeWidget* tree, FieldRef field);
    void OnRClickList(const QPoint& position);
    void OnDelete();
    void OnAdd();
    // Puts the rows of the last Delete back from its copy (whatever Check came since), and marks them
    // pending again when the list still shows them.
    void OnUndoDelete();
    // Every copy of deleted rows in the folder, and a restore of one (src/app/KeelwickDlgRows.cpp).
    void OnDeletedRows();
    // Puts the copy at path back into the settings' database: the copy of a Delete that Undo offers as
    // Undo does it (its cascaded rows too, its marks, the Undo then done), any other copy by itself.
    // cancelled, when given, tells whether the operator stopped the restore part way.
    struct RestoreResult RestoreCopy(const std::string& path, bool* cancelled = nullptr);
    // Writes the whole list to a file that the operator names (src/app/KeelwickDlgExport.cpp).
    void OnExport();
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
    // The Deletes whose rows a copy can put back and that were not put back yet, the last one last.
    std::vector<std::shared_ptr<struct DeleteRecord>> m_deleteRecords;
    // Counts the lists that Check has filled, so that a Delete's marks are set back only on its own.
    std::size_t m_listGeneration = 0;
    // How long one statement of a Delete may be (0: as long as the host takes, learned and kept in the
    // profile), and where its copies go (empty: the user's data folder).
    std::size_t m_deleteBatchBytes = 0;
    std::string m_deletedRowsFolder;
    // Whether Update has read the structure of the database that the settings name.
    bool m_schemaRead = false;

    // The system-menu stand-in: the window's context menu, which ends with the About item.
    QList<QAction*> SystemMenuActions() const;

  public slots:
    // An OK command never closes the main window.
    void accept() override;
    // However the window ends, it first writes what it remembers between runs.
    void done(int result) override;

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
#ifdef Q_OS_WIN
    // The About item of the native system menu arrives as WM_SYSCOMMAND.
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

  private:
    // A table or field of a tree by name, which outlives a reload of the catalog.
    struct TreePick {
        QString table;
        QString field;  // empty: the table itself
    };
    // How a control follows the window's size from its template rectangle.
    enum class Anchor {
        LEFT_TOP,       // over the left tree: widens with it
        LEFT_TREE,      // widens, and grows with the upper band
        RIGHT_TOP,      // over the right tree
        RIGHT_TREE,
        MIDDLE,         // the middle column: follows it and widens with it
        MIDDLE_FIXED,   // follows the middle column, keeps its width
        MIDDLE_GROW,    // the field box: widens and grows with the upper band
        MIDDLE_FOOT,    // "Check": at the foot of the upper band
        LIST,           // grows both ways below the upper band
        COLUMN_HEAD,    // the right-hand column, at the list's top
        COLUMN_FOOT,    // the right-hand column, at the window's foot
    };
    struct Placement {
        QWidget* widget;
        QRect rect;  // at the template size
        Anchor anchor;
    };

    void OnInitDialog();
    // Empties both trees, the catalog and the list, as at the start: the connection now names another
    // database (or reaches it as another user).
    void ForgetDatabase();
    // The caption: "Keelwick - DATABASE on HOST".
    void ShowConnection();
    void RestoreWindowState();
    void SaveWindowState();
    void OnSelChangedTree(QTreeWidget* tree, FieldRef& side, QLabel* name, QLabel* type);
    void FillTree(QTreeWidget* tree, const QString& find, std::optional<TreePick>& wanted);
    void OnFind(QTreeWidget* tree);
    void OnFindShortcut();
    // Enter in a tree opens or closes a table and makes the item under the cursor the choice.
    void OnEnterInTree(QTreeWidget* tree);
    // Enter in a find box: the first match in its tree gets the cursor and the focus.
    void GoToFirstMatch(QTreeWidget* tree);
    TypeClass ClassMask() const;
    void Place(QWidget* widget, const QRect& rect, Anchor anchor);
    void Relayout();
    // The divider between the upper band and the list was dragged to height y of the window.
    void OnSplitterDragged(int y);
    static TreePick PickOf(const QTreeWidgetItem* item);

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
    QLineEdit* m_find1 = nullptr;
    QLineEdit* m_find2 = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_relationships = nullptr;
    QList<QAction*> m_systemMenu;

    std::vector<Placement> m_placements;
    std::vector<QPushButton*> m_columnButtons;
    std::vector<QString> m_columnTexts;  // their whole texts
    int m_columnWant = 0;                // how much wider the column would have to be for them all
    int m_columnGrown = 0;               // how much of that it has taken from the list at every size
    QSize m_templateSize;
    int m_buttonGap = 0;
    int m_middleWidth = 0;
    QWidget* m_splitter = nullptr;
    // The share of the height the window has beyond its least that goes to the upper band; the list has
    // the rest.
    double m_upperShare = 0.5;
    int m_templateTreeBottom = 0;
    // The fields chosen when the window last closed, selected again by the first fill of a loaded catalog.
    std::optional<TreePick> m_wanted1;
    std::optional<TreePick> m_wanted2;
};

// Sets the text of a value label; its accessible description follows, so that assistive technology reads
// the value under the label's fixed name.
void SetValueText(QLabel* label, const QString& text);
