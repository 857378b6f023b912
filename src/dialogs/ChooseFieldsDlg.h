#pragma once

#include <QDialog>

#include <vector>

#include "schema/DbSchema.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QScrollBar;

// Chooses the output columns of a check: one check box per field of table 1 and of table 2, each the
// field's selection flag in the catalog, written the moment the box is clicked. Both key fields are
// always chosen.
class CChooseFieldsDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int FIELD_BOX_BASE_ID = 10000;
    // Scroll requests of the dialog's vertical bar.
    enum ScrollRequest {
        SB_LINEUP = 0,
        SB_LINEDOWN = 1,
        SB_PAGEUP = 2,
        SB_PAGEDOWN = 3,
        SB_THUMBPOSITION = 4,
        SB_THUMBTRACK = 5,
        SB_ENDSCROLL = 8
    };
    static constexpr int BN_CLICKED = 0;

    explicit CChooseFieldsDlg(CDbSchema& schema, QWidget* parent = nullptr);
    ~CChooseFieldsDlg() override;

    // Sets the boxes up from the catalog and runs the dialog: QDialog::Accepted for OK, which keeps the
    // choice; anything else leaves the catalog's flags as they were and the check unrun.
    int DoModal();

    // A command from a created box (or any other control); flags change only for a click of a box.
    void OnCommand(int id, int notificationCode);
    void OnVScroll(int request, int position = 0);
    // delta: signed, 120 per notch.
    void OnMouseWheel(int delta);

    FieldRef m_field1 = NO_FIELD;
    FieldRef m_field2 = NO_FIELD;
    std::vector<QCheckBox*> m_boxes1;
    std::vector<QCheckBox*> m_boxes2;
    // "List rows whose key is NULL": clear sets SEL_SKIP_NULL on the key field of table 1.
    QCheckBox* m_nullKeys = nullptr;

    int ScrollPosition() const { return m_position; }
    QScrollBar* ScrollBar() const { return m_scrollBar; }

    // Sets the dialog up from the members; DoModal runs it before the dialog's loop starts.
    bool OnInitDialog();

  protected:
    void done(int result) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QCheckBox* CreateBox(const std::string& name, int left, int top, int id, bool checked, bool enabled);
    void ScrollTo(int position);
    void LayoutClient();
    void DestroyBoxes();
    // Wide enough for the boxes' columns and for the whole of the NULL box's text beside them.
    int DialogWidth() const;
    struct SavedFlags {
        int table;
        int field;
        int flags;
    };

    CDbSchema& m_schema;
    QWidget* m_client;  // everything that scrolls: the client area beside the bar
    QScrollBar* m_scrollBar;
    QPushButton* m_ok;
    QPushButton* m_cancel = nullptr;
    std::vector<SavedFlags> m_savedFlags;
    QGroupBox* m_group1;
    QGroupBox* m_group2;
    int m_position = 0;  // how far the client area is scrolled
};
