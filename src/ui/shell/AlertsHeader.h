#pragma once

// The Alerts page's header bar: the window's material with a divider below,
// holding the count, the two titled pickers and the two buttons where
// placeAlertsHeader puts them at the bar's width. Its height follows its
// width (one row, or two when narrow), and it never asks for more width than
// its narrowest arrangement, so it cannot push the sidebar aside.

#include "ui/shell/AlertsHeaderLayout.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

class AlertsHeader : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        QLabel* count;
        QComboBox* severity;
        QComboBox* category;
        QPushButton* markAllRead;
        QPushButton* clearAll;
    };

    // Takes the parts as children, in this focus order, and gives each
    // picker its title.
    explicit AlertsHeader(Parts parts, QWidget* parent = nullptr);

    QLabel* severityTitle() const { return m_severityTitle; }
    QLabel* categoryTitle() const { return m_categoryTitle; }
    // Where the parts are now.
    const AlertsHeaderPlacement& placement() const { return m_placement; }

    // Places the parts again (after a part's text changed).
    void relayout();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    AlertsHeaderParts sizes() const;

    Parts m_parts;
    QLabel* m_severityTitle;
    QLabel* m_categoryTitle;
    AlertsHeaderPlacement m_placement;
};
