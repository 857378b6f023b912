#pragma once

#include <QLabel>

// A one-line label that keeps its whole text but paints what fits, cut with "…", and shows the whole text
// as its tooltip while it is cut. Assistive technology reads the whole text.
class CElidedLabel : public QLabel {
  public:
    explicit CElidedLabel(QWidget* parent = nullptr);

    // The text as painted: whole, or cut with "…".
    QString ShownText() const;
    bool IsElided() const { return ShownText() != text(); }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
